/*
 * Tests the autostart entry. It covers how a program path becomes an Exec value, and checks that
 * the generated entry passes desktop-file-validate when that tool is installed. It checks that
 * switching the entry on and off writes, hides or removes the per-user entry and logs one line per
 * switch, and that a folder that cannot be made is logged. It also checks that the first-start
 * default is applied once only. Each test runs in an isolated environment set up by init, which
 * records the log's current length so that loginLines reads only the lines written during that
 * test.
 */
#include "shell/LoginItem.h"
#include "model/Defaults.h"
#include "core/Log.h"
#include "model/Store.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The log's length when the current test began: its lines come after.
qsizetype gLogStart = 0;

// Returns, in order, each line written since init that contains " démarrage auto: ", cut to start
// at "démarrage" (at + 1 skips the leading space), so whatever precedes it on the line drops out;
// "x démarrage auto: true" gives "démarrage auto: true".
QStringList loginLines()
{
    Log::waitUntilWritten();
    QStringList lines;
    // gLogStart is a byte count taken from this same file in init, so the slice is made on bytes
    // before decoding, never inside the decoded text.
    const QByteArray log = TestEnv::readFile(Log::path()).mid(gLogStart);
    for (const QString &line : QString::fromUtf8(log).split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QStringLiteral(" démarrage auto: "));
        if (at >= 0)
            lines << line.mid(at + 1);
    }
    return lines;
}

// With no desktop-file-validate on PATH this returns true and leaves output untouched, so the
// check passes on machines without the tool; otherwise the tool's stdout and stderr, joined, come
// back through output for the failure message.
bool validatorAccepts(const QString &path, QString *output)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        return true;
    QProcess process;
    process.start(validator, {path});
    // The wait is bounded by TestEnv::kStateBoundMs.
    process.waitForFinished(TestEnv::kStateBoundMs);
    *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return process.exitCode() == 0;
}

} // namespace

class TestLoginItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // isolate comes first so that Store::folder and Log::path name the isolated locations before
    // the folder is made and the log is measured.
    void init()
    {
        TestEnv::isolate();
        // The log opens its file in the data folder, which a real start makes first.
        QDir().mkpath(Store::folder());
        Log::waitUntilWritten();
        // Anything already in the log, from earlier tests or from opening it, lies before this
        // offset and is skipped by loginLines.
        gLogStart = TestEnv::readFile(Log::path()).size();
    }

    void execArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/ombry-voice") << QStringLiteral("/usr/bin/ombry-voice");
        QTest::newRow("space") << QStringLiteral("/opt/Ombry Voice/ombry-voice")
                               << QStringLiteral("\"/opt/Ombry Voice/ombry-voice\"");
        QTest::newRow("double quote") << QStringLiteral("/opt/a\"b/x") << QStringLiteral("\"/opt/a\\\\\"b/x\"");
        QTest::newRow("dollar and backtick") << QStringLiteral("/opt/$HOME`x`/x")
                                             << QStringLiteral("\"/opt/\\\\$HOME\\\\`x\\\\`/x\"");
        QTest::newRow("backslash") << QStringLiteral("/opt/a\\b") << QStringLiteral("\"/opt/a\\\\\\\\b\"");
        QTest::newRow("percent is not a field code") << QStringLiteral("/opt/100%/x") << QStringLiteral("/opt/100%%/x");
        QTest::newRow("single quote") << QStringLiteral("/home/o'neil/x") << QStringLiteral("\"/home/o'neil/x\"");
        QTest::newRow("accents need no quotes") << QStringLiteral("/home/léa/x") << QStringLiteral("/home/léa/x");
    }

    void execArgument()
    {
        QFETCH(QString, argument);
        QFETCH(QString, written);
        // The expected values are the exact text of the file line, with all escaping layers
        // applied.
        QCOMPARE(LoginItem::execArgument(argument), written);
    }

    // The awkward path puts a space, double quotes, a dollar, a percent sign and a backslash into
    // a single Exec value.
    void entriesValidate_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/ombry-voice") << false;
        QTest::newRow("awkward path") << QStringLiteral("/opt/Ombry \"Voice\" $1 100%/a\\b/ombry-voice") << false;
        QTest::newRow("hidden") << QStringLiteral("/usr/bin/ombry-voice") << true;
    }

    // The entry text is written to a temporary folder and then validated; on failure the message
    // shows the validator's output followed by the entry itself. Matching "\n…\n" requires a whole
    // line, so Hidden=true must be its own line and must appear exactly when hidden is set.
    void entriesValidate()
    {
        QFETCH(QString, program);
        QFETCH(bool, hidden);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("ombry-voice.desktop"));
        const QByteArray text = LoginItem::entryText(program, hidden);
        QVERIFY(TestEnv::writeFile(path, text));
        QString output;
        QVERIFY2(validatorAccepts(path, &output), qPrintable(output + QString::fromUtf8(text)));
        QVERIFY(text.contains("\nIcon=com.corvanel.ombryvoice\n"));
        QCOMPARE(text.contains("\nHidden=true\n"), hidden);
    }

    // steps lists the successive set() calls; each call logs exactly one line, including switching
    // off when no entry exists.
    void switching_data()
    {
        QTest::addColumn<bool>("systemEntry");
        QTest::addColumn<QList<bool>>("steps");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::newRow("on") << false << QList<bool>{true} << QStringList{QStringLiteral("démarrage auto: true")};
        QTest::newRow("on then off") << false << QList<bool>{true, false}
                                     << QStringList{QStringLiteral("démarrage auto: true"),
                                                    QStringLiteral("démarrage auto: false")};
        QTest::newRow("off when nothing is there") << false << QList<bool>{false}
                                                   << QStringList{QStringLiteral("démarrage auto: false")};
        QTest::newRow("off over a system-wide entry") << true << QList<bool>{true, false}
                                                      << QStringList{QStringLiteral("démarrage auto: true"),
                                                                     QStringLiteral("démarrage auto: false")};
    }

    // XDG_CONFIG_DIRS is pointed at a folder inside the isolated home, so a system-wide entry can
    // be placed there without touching the real system folders.
    void switching()
    {
        QFETCH(bool, systemEntry);
        QFETCH(QList<bool>, steps);
        QFETCH(QStringList, expectedLines);
        const QString system = TestEnv::home() + QStringLiteral("/etc-xdg");
        qputenv("XDG_CONFIG_DIRS", system.toUtf8());
        if (systemEntry)
            QVERIFY(TestEnv::writeFile(system + QStringLiteral("/autostart/ombry-voice.desktop"),
                                       LoginItem::entryText(QStringLiteral("/usr/bin/ombry-voice"))));
        for (bool on : steps)
            LoginItem::set(on);
        // Only the last step decides which state of the entry file is checked.
        const bool on = steps.last();
        QCOMPARE(LoginItem::isEnabled(), on);
        const QByteArray text = TestEnv::readFile(LoginItem::entryPath());
        if (on) {
            // The enabled entry must launch the running test binary, with its path escaped by the
            // same execArgument rules.
            const QByteArray exec = "\nExec=" + LoginItem::execArgument(QCoreApplication::applicationFilePath()).toUtf8() + "\n";
            QVERIFY(text.contains(exec));
        } else if (systemEntry) {
            // Our removal would let the system-wide entry start the program.
            QVERIFY(text.contains("\nHidden=true\n"));
        } else {
            QVERIFY(!QFile::exists(LoginItem::entryPath()));
        }
        QCOMPARE(loginLines(), expectedLines);
        // The variable is removed after the checks so that it does not carry into later tests.
        qunsetenv("XDG_CONFIG_DIRS");
    }

    // Creating the folder fails because a regular file already holds its path; set must still log
    // exactly one line, and that line describes the failure rather than a state.
    void failureIsLogged()
    {
        // The autostart folder cannot be made: a file stands in its way.
        QVERIFY(TestEnv::writeFile(TestEnv::home() + QStringLiteral("/.config/autostart"), "x"));
        // Only one set call is made, so any second line in the log would come from a retry or a
        // duplicate message.
        LoginItem::set(true);
        const QStringList lines = loginLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("démarrage auto: impossible de créer le dossier")),
                 qPrintable(lines[0]));
    }

    // Only a missing key registers the entry; any stored value, whether true, false, text or a
    // number, counts as already applied and leaves the disk untouched.
    void applyDefault_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("registers");
        QTest::newRow("first start") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("already applied") << QJsonValue(true) << false;
        QTest::newRow("stored false") << QJsonValue(false) << false;
        QTest::newRow("stored as text") << QJsonValue(QStringLiteral("oui")) << false;
        QTest::newRow("stored as number") << QJsonValue(0) << false;
    }

    // After the first start the key must hold true whatever happened to the file. A fresh Defaults
    // with the same identifier, as a later start would build, must then see that marker and leave
    // a deleted entry deleted.
    void applyDefault()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, registers);
        Defaults defaults(QStringLiteral("com.corvanel.ombryvoice"));
        if (!stored.isUndefined())
            defaults.set(QStringLiteral("loginItemSetOmbry"), stored);
        LoginItem::applyDefault(defaults);
        QCOMPARE(QFile::exists(LoginItem::entryPath()), registers);
        QCOMPARE(loginLines(), registers ? QStringList{QStringLiteral("démarrage auto: true")} : QStringList());
        // Stored before the registration, and never changed later.
        QCOMPARE(defaults.object(QStringLiteral("loginItemSetOmbry")), stored.isUndefined() ? QJsonValue(true) : stored);
        // The user removed the entry: a later start leaves it removed.
        QFile::remove(LoginItem::entryPath());
        Defaults again(QStringLiteral("com.corvanel.ombryvoice"));
        LoginItem::applyDefault(again);
        QVERIFY(!QFile::exists(LoginItem::entryPath()));
    }
};

OMBRY_TEST_MAIN(TestLoginItem)
#include "tst_loginitem.moc"
