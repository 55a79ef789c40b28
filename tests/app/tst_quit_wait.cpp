#include "core/Log.h"
#include "shell/ShellActions.h"
#include "support/TestEnv.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

QString journal()
{
    Log::waitUntilWritten();
    return QString::fromUtf8(TestEnv::readFile(Log::path()));
}

} // namespace

// A quit waits for what is still being written without freezing the window: it
// goes on answering, shows the wait when it lasts, then quits or asks.
class TestQuitWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quitWaitsWithoutFreezing_data()
    {
        QTest::addColumn<int>("writeMs");
        QTest::addColumn<QString>("lost");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<int>("windowShown");
        QTest::addColumn<bool>("waitLogged");
        QTest::newRow("quick writes: quits at once") << 0 << "" << true << 0 << false;
        QTest::newRow("slow writes: shown, then quits") << 1500 << "" << true << 1 << true;
        QTest::newRow("a write that fails: asks") << 0 << "Impossible d'enregistrer : disque plein." << false << 1 << false;
        QTest::newRow("slow, then fails: asks") << 1500 << "Impossible d'enregistrer : disque plein." << false << 2 << true;
    }
    void quitWaitsWithoutFreezing()
    {
        QFETCH(int, writeMs);
        QFETCH(QString, lost);
        QFETCH(bool, quits);
        QFETCH(int, windowShown);
        QFETCH(bool, waitLogged);

        ShellActions shell(nullptr);
        int checks = 0;
        shell.setUnsavedCheck([&checks, writeMs, lost]() -> QCoro::Task<QString> {
            ++checks;
            if (writeMs > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(writeMs));
            co_return lost;
        });
        QSignalSpy shown(&shell, &ShellActions::windowRequested);
        const QString before = journal();

        // The event loop keeps turning while the quit waits.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&ticks, &shell] { ticks += shell.quitWaiting() ? 1 : 0; });
        tick.start(50);
        // The application's loop runs the quit: it ends with 0 when the quit goes
        // through, with 2 when the quit asks the user instead.
        QObject::connect(&shell, &ShellActions::quitWarningChanged, [&shell] {
            if (!shell.quitWarning().isEmpty())
                QCoreApplication::exit(2);
        });
        QTimer::singleShot(0, [&shell] {
            shell.quit();
            shell.quit(); // a second Ctrl+Q meanwhile
        });
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(3); });
        limit.start(writeMs + 5000);
        const int ended = QCoreApplication::exec();
        // A quit still queued meets no running loop.
        QCoreApplication::processEvents();

        QCOMPARE(ended, quits ? 0 : 2);
        QCOMPARE(shell.quitWaiting(), false);
        // The second Ctrl+Q asks again only when the first is over.
        QCOMPARE(checks, writeMs > 0 ? 1 : 2);
        QCOMPARE(shell.quitWarning(), lost);
        QCOMPARE(int(shown.count()), windowShown * (writeMs > 0 ? 1 : checks));
        QCOMPARE(journal().mid(before.size()).contains(u"fermeture: en attente des écritures"_s), waitLogged);
        if (writeMs > 0)
            QVERIFY(ticks > 0);
    }
};

OMBRY_TEST_MAIN(TestQuitWait)
#include "tst_quit_wait.moc"
