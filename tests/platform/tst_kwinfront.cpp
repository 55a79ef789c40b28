/*
 * Runs KWinFront against a fake window manager process on a private session bus, once for each
 * version name passed to it. The test waits for the fake to print "ready", calls activated, then
 * follow on a bus connection, and waits for "ran". After that, commands written to the fake's
 * standard input change the active window, and active() is polled until it reflects each change.
 * KWinFront is reached only through static calls, so what it holds lives across rows.
 */
#include "platform/KWinFront.h"
#include "support/PrivateBus.h"
#include "support/TestEnv.h"

#include <QProcess>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<KWinFront::Window>)

namespace {

// Comparing a formatted string rather than the struct makes a mismatch print readably: pid,
// resource class and desktop file, or "none".
QString described(const std::optional<KWinFront::Window> &w)
{
    // The two-argument arg fills %2 and %3 at once; an empty desktop file leaves a trailing space,
    // as in "77 foot ".
    return w ? u"%1 %2 %3"_s.arg(w->pid).arg(w->resourceClass, w->desktopFile) : u"none"_s;
}

} // namespace

// KDE's window manager names the active window to our script, Konsole and
// foot included, which the accessibility bus may not know: the script runs
// against KWin 5's names and KWin 6's.
class TestKWinFront : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsTheActiveWindow_data()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("KWin 5 (Plasma 5.27)") << u"5"_s;
        QTest::newRow("KWin 6") << u"6"_s;
    }
    void followsTheActiveWindow()
    {
        QFETCH(QString, version);
        PrivateBus bus;
        QVERIFY(!bus.address().isEmpty());
        QProcess kwin;
        kwin.setProcessEnvironment(bus.environment());
        kwin.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/fake_kwin"), {version});
        // Runs even when a check fails: closing stdin lets the fake end, and it is killed if it
        // has not within 3 seconds.
        const auto stop = qScopeGuard([&] {
            kwin.closeWriteChannel();
            if (!kwin.waitForFinished(3000))
                kwin.kill();
        });
        // Output accumulates across calls because each read drains the pipe, and a line may arrive
        // split over two reads.
        QByteArray said;
        const auto saw = [&](const QByteArray &line) {
            return TestEnv::waitForState([&] {
                said += kwin.readAllStandardOutput();
                // Matching whole lines means "ran" cannot be taken from "ready".
                return said.split('\n').contains(line);
            });
        };
        QVERIFY(saw("ready"));
        KWinFront::activated(u"0"_s, {}, {});
        KWinFront::follow(bus.connect());
        // On failure the message shows everything the fake printed so far.
        QVERIFY2(saw("ran"), said.constData());
        // The window active when the script starts.
        QVERIFY2(TestEnv::waitForState([] { return KWinFront::active().has_value(); }), said.constData());
        QCOMPARE(described(KWinFront::active()), u"4242 org.kde.kwrite org.kde.kwrite"_s);
        kwin.write("activate 77 foot\n");
        // The wait is on pid 77 itself, since active() can still hold the previous window until
        // the change arrives.
        QVERIFY(TestEnv::waitForState([] { return KWinFront::active() && KWinFront::active()->pid == 77; }));
        QCOMPARE(described(KWinFront::active()), u"77 foot "_s);
        kwin.write("none\n");
        QVERIFY(TestEnv::waitForState([] { return !KWinFront::active(); }));
    }
};

QTEST_GUILESS_MAIN(TestKWinFront)
#include "tst_kwinfront.moc"
