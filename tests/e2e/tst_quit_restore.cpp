#include "model/Records.h"
#include "model/Store.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <csignal>

using DesktopTools::readClipboard;

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            qWarning("échec : %s", #condition);                                                                        \
            return std::nullopt;                                                                                       \
        }                                                                                                              \
    } while (false)

// Quitting the program right after it pasted, before its clipboard restore was
// due: the restore runs at quit, so the clipboard manager that takes over from
// the quitting program keeps the user's content, not the pasted text; without
// a manager, a process of ours keeps serving it.
class TestQuitRestore : public QObject
{
    Q_OBJECT

    // One quit right after a paste; what the clipboard manager was handed, or
    // none when the hand-over itself did not complete.
    static std::optional<QString> quitAfterPaste(int signal, const QString &pasted, bool manager)
    {
        QProcess keeper;
        if (manager) {
            keeper.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/clip_keeper"), {});
            CHECK(keeper.waitForStarted(TestEnv::kStateBoundMs));
            CHECK(TestEnv::waitFor([&] { return keeper.canReadLine() && keeper.readLine() == "ready\n"; }));
        }

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OMBRY_TEST_ACCEPT_XTEST"), QStringLiteral("1")); // xdotool is the keyboard
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(OMBRY_BINARY), {});
        CHECK(app.waitForStarted(TestEnv::kStateBoundMs));
        const QString log = Store::folder() + QStringLiteral("/journal.log");
        CHECK(TestEnv::waitFor([&] { return TestEnv::readFile(log).contains("ordinateur: "); }));

        CHECK(DesktopTools::seedClipboard(QStringLiteral("à moi")));
        // Ctrl+Alt+V pastes the last dictation again (the key grab may take a
        // moment: the press is tried again until it pastes).
        bool pasting = false;
        for (QDeadlineTimer grab(TestEnv::kStateBoundMs); !grab.hasExpired() && !pasting;) {
            CHECK(DesktopTools::key(QStringLiteral("ctrl+alt+v")));
            pasting = TestEnv::waitFor([&] { return readClipboard().out == pasted.toUtf8(); }, 500);
        }
        CHECK(pasting);
        ::kill(pid_t(app.processId()), signal);
        CHECK(TestEnv::waitFor([&] { return app.state() == QProcess::NotRunning; }));
        CHECK(app.exitCode() == 0);

        if (!manager) {
            // The seeding xclip left when our paste took the clipboard: what is
            // served now is served by the process we left behind.
            const QString served = QString::fromUtf8(readClipboard().out);
            DesktopTools::seedClipboard(QStringLiteral("fin"));
            return served.isEmpty() ? std::nullopt : std::optional<QString>(served);
        }
        if (!TestEnv::waitFor([&] { return keeper.canReadLine(); }))
            return std::nullopt;
        const QString kept = QString::fromUtf8(keeper.readLine()).mid(5).chopped(1);
        // What every application pastes from now on: the manager serves it.
        const QString served = QString::fromUtf8(readClipboard().out);
        keeper.closeWriteChannel();
        keeper.waitForFinished(3000);
        if (kept.isEmpty())
            return std::nullopt;
        return served == kept ? kept : kept + QStringLiteral(" (servi : ") + served + QStringLiteral(")");
    }

private Q_SLOTS:
    void quitRightAfterAPasteGivesTheClipboardBack_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("manager");
        QTest::newRow("SIGTERM, to the manager") << int(SIGTERM) << true;
        QTest::newRow("SIGINT, to the manager") << int(SIGINT) << true;
        QTest::newRow("SIGTERM, no manager") << int(SIGTERM) << false;
    }
    void quitRightAfterAPasteGivesTheClipboardBack()
    {
        QFETCH(int, signal);
        QFETCH(bool, manager);
        const QString pasted = QStringLiteral("La dernière dictée, collée à nouveau.");
        Dictation last;
        last.date = QDateTime::currentDateTimeUtc();
        last.finalText = pasted;
        last.rawText = pasted;
        TestEnv::store()->add(last);
        TestEnv::store()->flush();

        // The toolkit's hand-over to the manager at exit sometimes times out on
        // its own (the manager then gets nothing): that run tells nothing, so it
        // is tried again. Our pasted text handed over is the fault itself.
        std::optional<QString> kept;
        for (int attempt = 0; attempt < 4 && !kept; ++attempt)
            kept = quitAfterPaste(signal, pasted, manager);
        QVERIFY2(kept == std::optional<QString>(QStringLiteral("à moi")), qPrintable(kept.value_or(QStringLiteral("rien"))));
    }
};

OMBRY_TEST_GUI_MAIN(TestQuitRestore)
#include "tst_quit_restore.moc"
