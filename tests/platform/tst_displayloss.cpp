/*
 * Checks DisplayLoss in two ways. isLossWarning must tell the two broken-connection warnings from
 * other warnings and from empty text. A helper, display_loser, run on a private Xvfb display, must
 * exit normally with code 0 and leave its marker file once that server is killed. The helper is
 * told whether Qt's connection or its own Xlib one is to notice the loss. It reports readiness on
 * standard output before the server is killed.
 */
#include "platform/DisplayLoss.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The X server going away under the program ends it through its own quit,
// once, with status 0, whichever connection notices first.
class TestDisplayLoss : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void qtsWarningIsRecognised_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("loss");
        QTest::newRow("the event queue's") << QByteArray("The X11 connection broke (error 1). Did the X11 server die?") << true;
        QTest::newRow("Xlib's") << QByteArray("The X11 connection broke: I/O error (code 1)") << true;
        QTest::newRow("another warning") << QByteArray("QXcbConnection: XCB error: 3 (BadWindow)") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void qtsWarningIsRecognised()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, loss);
        // An empty QByteArray still gives a pointer to a terminated empty string here.
        QCOMPARE(DisplayLoss::isLossWarning(message.constData()), loss);
    }

    void theDisplayGoingAwayIsAQuit_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::newRow("Qt's") << "qt";
        QTest::newRow("an Xlib connection of ours") << "xlib";
    }
    void theDisplayGoingAwayIsAQuit()
    {
        QFETCH(QString, connection);
        // A display of the test's own, which it then kills.
        int number = 80;
        // The number is raised past any display whose socket or lock file already exists, so the
        // test's server does not collide with a running one.
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
               || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            ++number;
        QProcess server;
        // -nolisten tcp keeps the server on its local socket, with a small single screen.
        server.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("320x240x24")});
        QVERIFY(server.waitForStarted());
        // A started process is not yet serving, so the test waits for its socket file to appear
        // before the helper connects.
        QVERIFY(TestEnv::waitForState([&] { return QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)); }));
        QTemporaryDir tmp;
        const QString marker = tmp.filePath(QStringLiteral("perdu"));
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(number));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/display_loser"), {connection, marker});
        QByteArray said;
        QVERIFY(TestEnv::waitForState([&] {
            said += program.readAllStandardOutput();
            return said.contains("prêt") || program.state() == QProcess::NotRunning;
        }));
        // The kill must come only once the helper is up and connected.
        QCOMPARE(program.state(), QProcess::Running);
        // A kill gives the server no orderly shutdown, so the connection breaks under the helper.
        server.kill();
        QVERIFY(server.waitForFinished());
        QVERIFY(program.waitForFinished(TestEnv::kStateBoundMs));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QCOMPARE(TestEnv::readFile(marker), QByteArray("perdu"));
    }
};

QTEST_GUILESS_MAIN(TestDisplayLoss)
#include "tst_displayloss.moc"
