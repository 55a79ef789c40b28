/*
 * Keeps each test process off the real home and network, and gives tests bounded waits and helpers
 * for files and child runs. isolate() creates a temporary home held in a function-local static,
 * and points HOME and the XDG folders at it and the service addresses at a closed port. ScopedHome
 * does the same for one scope and puts the earlier values back. waitFor() is the single polling
 * loop that waitForState() and drainQueued() build on.
 */
#include "TestEnv.h"

#include "core/Log.h"
#include "model/Store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdlib>

namespace {

// Owns the home made by isolate(); replacing it destroys the earlier QTemporaryDir, which removes
// its folder.
std::unique_ptr<QTemporaryDir> &homeDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

// Each entry holds the variable, then its folder relative to the home.
const char *const kFolders[][2] = {
    {"XDG_CONFIG_HOME", ".config"},
    {"XDG_DATA_HOME", ".local/share"},
    {"XDG_CACHE_HOME", ".cache"},
    {"XDG_STATE_HOME", ".local/state"},
};

// Port 9 (discard) on loopback: nothing listens, every request is refused at once.
const char *const kServices[] = {
    "OMBRY_OPENROUTER_URL", "OMBRY_DEEPGRAM_URL", "OMBRY_LANGUAGETOOL_URL",
    "OMBRY_LOCAL_LLM_URL",  "OMBRY_LOCAL_ASR_URL",
};

void pointAt(const QString &home)
{
    qputenv("HOME", QFile::encodeName(home));
    for (const auto &folder : kFolders) {
        const QString path = home + QLatin1Char('/') + QLatin1String(folder[1]);
        // The folder is created before the variable names it.
        QDir().mkpath(path);
        qputenv(folder[0], QFile::encodeName(path));
    }
}

} // namespace

namespace TestEnv {

void isolate()
{
    homeDir() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ombry-test-XXXXXX"));
    pointAt(homeDir()->path());
    // An opt-in runtime folder inside the home, made owner-only as XDG_RUNTIME_DIR requires.
    if (qEnvironmentVariableIsSet("OMBRY_TEST_OWN_RUNTIME")) {
        const QString runtime = homeDir()->path() + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    // Runs after the variables point at the new home.
    Log::setFolder(Store::folder());
    for (const char *name : kServices)
        qputenv(name, "http://127.0.0.1:9");
    // These are removed rather than redirected, so the code under test sees them as unset.
    qunsetenv("OMBRY_HOSTED_URL");
    qunsetenv("OMBRY_UPDATES_URL");
    qunsetenv("OPENROUTER_API_KEY");
    qunsetenv("DEEPGRAM_API_KEY");
    qunsetenv("OMBRY_TEST_ACCEPT_XTEST");
}

QString home()
{
    return homeDir() ? homeDir()->path() : QString();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // done is checked before the deadline, so a state already met returns true even with timeoutMs
    // 0; each round handles events for up to 20 ms, then sleeps 5 ms.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return true;
}

bool waitForState(const std::function<bool()> &done)
{
    return waitFor(done, kStateBoundMs);
}

namespace {

// Posted behind what is queued now. Events posted while those run are queued
// behind it, so a round is taken again until one ran no queued call.
class QueueEnd : public QObject
{
public:
    bool reached = false;
    int calls = 0;
    // Only the User event posted by drainQueued marks the end; any other event goes to QObject.
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        reached = true;
        return true;
    }
    // Installed on the application, it counts queued calls dispatched before the marker and lets
    // every event through.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (!reached && e->type() == QEvent::MetaCall)
            ++calls;
        return false;
    }
};

} // namespace

bool drainQueued()
{
    const QDeadlineTimer deadline(kStateBoundMs);
    while (!deadline.hasExpired()) {
        // Each round gets a fresh marker, and destroying it at the end of the round takes the
        // filter off the application.
        QueueEnd end;
        QCoreApplication::instance()->installEventFilter(&end);
        // Low priority puts the marker behind the events already queued for this thread.
        QCoreApplication::postEvent(&end, new QEvent(QEvent::User), Qt::LowEventPriority);
        // The wait gets only what is left of the shared bound, never below 0.
        if (!waitFor([&] { return end.reached; }, int(qMax<qint64>(0, deadline.remainingTime()))))
            return false;
        // A round with no queued call before the marker means nothing new was queued; otherwise
        // those calls may have queued more behind it, so another round is taken.
        if (end.calls == 0)
            return true;
    }
    return false;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // True only when the file opened and every byte was written; parent folders are made first.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

SnapshotRun snapshot(const QString &folder, const std::optional<QString> &theme, const QString &home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // An inherited MUREL_THEME is removed first, so with no theme the stored setting decides.
    env.remove(QStringLiteral("MUREL_THEME"));
    if (theme)
        env.insert(QStringLiteral("MUREL_THEME"), *theme);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(home);
    process.start(QStringLiteral(OMBRY_BINARY), {QStringLiteral("--snapshot"), folder});
    SnapshotRun run;
    // Past 30 s the program is killed and exitCode stays -1.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    return run;
}

} // namespace TestEnv

ScopedHome::ScopedHome()
    : dir_(QDir::tempPath() + QStringLiteral("/ombry-home-XXXXXX"))
{
    // HOME and each XDG variable are saved before pointAt changes them.
    saved_.append({"HOME", qgetenv("HOME")});
    for (const auto &folder : kFolders)
        saved_.append({folder[0], qgetenv(folder[0])});
    pointAt(dir_.path());
}

ScopedHome::~ScopedHome()
{
    // Runs before dir_ is destroyed, so the variables point back before the folder goes.
    for (const auto &[name, value] : saved_)
        qputenv(name.constData(), value);
}
