/*
 * Starts the real binary without arguments in a throwaway home and waits for its machine line in
 * the journal. It then checks that line's format, the move of a former data folder and the
 * migration flag in the preferences file. Last, it sends the row's signal, SIGTERM or SIGINT, and
 * expects a normal exit with code 0.
 */
#include "support/TestEnv.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

// The application started without a switch on the private desktop: it comes up,
// describes the machine in its log, and quits cleanly on a termination signal.
class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsAndQuitsOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void startsAndQuitsOnSignal()
    {
        QFETCH(int, signal);
        ScopedHome home;
        // Every path below is under the row's own home, so the data folder, journal and
        // preferences start absent.
        const QString dataFolder = home.path() + QStringLiteral("/.local/share/Ombry Voice");
        const QString log = dataFolder + QStringLiteral("/journal.log");
        // A former data folder is moved into place before anything reads it.
        QVERIFY(TestEnv::writeFile(home.path() + QStringLiteral("/.local/share/Murel/words.json"),
                                   QByteArray(R"(["Kesso"])")));

        QProcess app;
        app.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        // OMBRY_BINARY is the program under test, started with no switches and with the test's
        // environment.
        app.start(QStringLiteral(OMBRY_BINARY), {});
        QVERIFY(app.waitForStarted(TestEnv::kStateBoundMs));
        // The "ordinateur: " line is the sign the program has started; on failure, the whole log
        // is printed.
        QVERIFY2(TestEnv::waitForState([&] { return TestEnv::readFile(log).contains("ordinateur: "); }),
                 TestEnv::readFile(log).constData());
        QCOMPARE(app.state(), QProcess::Running);

        const QString text = QString::fromUtf8(TestEnv::readFile(log));
        // Matches an optional newline, a UTC timestamp with milliseconds, then fields separated by
        // " · ": memory in Go, a core count that takes cœur or cœurs, and effects that are légers
        // or complets. It is static, so it is compiled once for both rows.
        static const QRegularExpression macLine(
            QStringLiteral(R"(\n?\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ordinateur: .* · \d+ Go · \d+ cœurs?, effets (légers|complets)\n)"));
        QVERIFY2(macLine.match(text).hasMatch(), qPrintable(text));
        // The word file seeded in the former folder is now found in the new data folder, and the
        // former folder no longer exists.
        QVERIFY(TestEnv::readFile(dataFolder + QStringLiteral("/words.json")).contains("Kesso"));
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/.local/share/Murel")));
        const QJsonObject prefs = QJsonDocument::fromJson(TestEnv::readFile(
            home.path() + QStringLiteral("/.config/Ombry Voice/com.corvanel.ombryvoice.json"))).object();
        QCOMPARE(prefs.value(QStringLiteral("identityMigrated")), QJsonValue(true));

        ::kill(pid_t(app.processId()), signal);
        QVERIFY(TestEnv::waitForState([&] { return app.state() == QProcess::NotRunning; }));
        // A process killed by the signal's default action is reported by QProcess as CrashExit, so
        // a normal exit with code 0 means the program handled the signal and quit itself.
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

OMBRY_TEST_GUI_MAIN(TestStartup)
#include "tst_startup.moc"
