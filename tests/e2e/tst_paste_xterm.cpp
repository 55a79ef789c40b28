/*
 * Checks end to end that a dictation pasted into an xterm or uxterm window arrives byte for byte,
 * and that the user's clipboard and primary selection come back afterwards. Each data row names a
 * terminal program and a text. The test seeds both selections, then starts the terminal running
 * cat into a temporary file. It waits until that terminal is the active window and the file
 * exists, pastes through the paster, and compares the file with the text's UTF-8 bytes. A scope
 * guard kills the terminal on every exit path.
 */
#include "dictation/ProcessingRoad.h"
#include "dictation/Paster.h"
#include "support/ForeignSelection.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QTemporaryDir>

using DesktopTools::readClipboard;

// A dictation pasted into a real terminal of the xterm family, which binds no
// Ctrl+Shift+V: the text must arrive as typed, not as a literal ^V, and both
// selections come back to what the user had.
class TestPasteXterm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pastesIntoTheTerminal_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("text");
        QTest::newRow("xterm") << "xterm" << "echo dictee dans xterm";
        QTest::newRow("uxterm, accents") << "uxterm" << "Bonjour à tous, ça marche déjà.";
    }
    void pastesIntoTheTerminal()
    {
        QFETCH(QString, program);
        QFETCH(QString, text);
        QVERIFY(ForeignSelection::seedClipboard(QStringLiteral("presse-papiers de l'utilisateur")));
        QVERIFY(ForeignSelection::seedPrimary(QStringLiteral("sélection de l'utilisateur")));

        // The terminal hands every byte to cat at once (no line discipline wait).
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("typed.txt"));
        QProcess terminal;
        // The path goes in as $1, with "sh" as $0, so it is never spliced into the script. Without
        // -icanon the texts, which end in no newline, would sit in the line buffer and never reach
        // cat; -echo keeps the terminal from echoing them.
        terminal.start(program, {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                                 QStringLiteral("stty -icanon -echo; exec cat > \"$1\""), QStringLiteral("sh"), file});
        QVERIFY(terminal.waitForStarted(TestEnv::kStateBoundMs));
        const auto stop = qScopeGuard([&] {
            terminal.kill();
            terminal.waitForFinished(2000);
        });
        // Keystrokes go to the focused window, so the paste waits until xdotool's active window
        // belongs to this terminal's pid; a failed run or unparsable output reads as not yet.
        QVERIFY(TestEnv::waitForState([&] {
            const DesktopTools::Result r = DesktopTools::run(QStringLiteral("xdotool"),
                {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")}, {}, 2000);
            return r.exitCode == 0 && r.out.trimmed().toLongLong() == terminal.processId();
        }));
        // Redirection creates the file only once the shell runs, so its existence shows cat is
        // ready.
        QVERIFY(TestEnv::waitForState([&] { return QFile::exists(file); }));

        QVERIFY(QCoro::waitFor(RoadDesktop::system(TestEnv::own<Paster>()).paste(text, true, QString())).posted);
        // On failure the hex dump makes a literal control byte or a broken accent visible.
        QVERIFY2(TestEnv::waitForState([&] { return TestEnv::readFile(file) == text.toUtf8(); }),
                 TestEnv::readFile(file).toHex().constData());
        QVERIFY(TestEnv::waitForState([] { return readClipboard().out == "presse-papiers de l'utilisateur"; }));
        QVERIFY(TestEnv::waitForState([] { return ForeignSelection::readPrimary().out == "sélection de l'utilisateur"; }));
    }
};

OMBRY_TEST_ROOT_MAIN(TestPasteXterm)
#include "tst_paste_xterm.moc"
