#include "support/TestEnv.h"

#include <QProcess>

#include <csignal>

// A termination signal quits through the event loop. A quit that is slow
// because other programs keep the processors busy is left to end; one that is
// stuck, or never ends, is ended by the quit's bound.
class TestQuitSignals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void quitIsBounded_data()
    {
        QTest::addColumn<QStringList>("quit");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QString>("said");
        // The helper's bound is one second.
        QTest::newRow("working for three bounds: ends by itself")
            << QStringList{QStringLiteral("working"), QStringLiteral("3000")} << false << QString();
        QTest::newRow("waiting for nothing: ended at the bound")
            << QStringList{QStringLiteral("blocked")} << true << QStringLiteral("la fermeture est bloquée");
        QTest::newRow("working for ever: ended at the last bound")
            << QStringList{QStringLiteral("spinning")} << true << QStringLiteral("la fermeture ne finit pas");
    }
    void quitIsBounded()
    {
        QFETCH(QStringList, quit);
        QFETCH(bool, ended);
        QFETCH(QString, said);

        QProcess program;
        program.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/slow_quit"), quit);
        QVERIFY(program.waitForStarted(TestEnv::kStateBoundMs));
        QByteArray out;
        QVERIFY(TestEnv::waitForState([&] {
            out += program.readAllStandardOutput();
            return out.contains("prêt") || program.state() == QProcess::NotRunning;
        }));
        QCOMPARE(program.state(), QProcess::Running);
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(TestEnv::waitForState([&] { return program.state() == QProcess::NotRunning; }));

        const QString errors = QString::fromUtf8(program.readAllStandardError());
        if (ended) {
            QCOMPARE(program.exitStatus(), QProcess::CrashExit);
            QCOMPARE(program.exitCode(), SIGALRM);
            QVERIFY2(errors.contains(said), qPrintable(errors));
        } else {
            QVERIFY2(program.exitStatus() == QProcess::NormalExit,
                     qPrintable(QStringLiteral("ended by signal %1: %2").arg(program.exitCode()).arg(errors)));
            QCOMPARE(program.exitCode(), 0);
            QCOMPARE(errors, QString());
        }
    }

    // A signal in the first moments of a start, before the event loop exists,
    // quits through that loop once it runs, as a later one does.
    void aSignalDuringTheStartQuits_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void aSignalDuringTheStartQuits()
    {
        QFETCH(int, signal);
        QProcess program;
        program.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/slow_quit"),
                      {QStringLiteral("signalled"), QString::number(signal)});
        QVERIFY(program.waitForStarted(5000));
        QVERIFY(TestEnv::waitForState([&] { return program.state() == QProcess::NotRunning; }));
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit,
                 qPrintable(QStringLiteral("ended by signal %1: %2").arg(program.exitCode()).arg(errors)));
        QCOMPARE(program.exitCode(), 0);
        // It got as far as its event loop.
        QVERIFY(program.readAllStandardOutput().contains("prêt"));
    }
};

OMBRY_TEST_MAIN(TestQuitSignals)
#include "tst_quit_signals.moc"
