/*
 * Launches helper processes for tests in a Wayland session: a virtual keyboard on the seat, and a
 * client binary that serves, shows or reads a selection. SeatKeyboard uses keyboards(), which
 * parses swaymsg's input list, to wait until wtype's keyboard appears. serve, show and start
 * return a Window holding a running QProcess, while read runs the client to completion and returns
 * what it printed.
 */
#include "support/WaylandWindows.h"

#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

namespace WaylandWindows {
namespace {

const QString kClient = QStringLiteral(OMBRY_TEST_BIN_DIR "/wayland_client");

// The keyboards on the compositor's seat; -1 when it does not answer.
int keyboards()
{
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_inputs"), QStringLiteral("-r")});
    // A hung, missing or failing swaymsg gives -1 rather than zero keyboards.
    if (!swaymsg.waitForFinished(TestEnv::kStateBoundMs) || swaymsg.exitCode() != 0)
        return -1;
    int count = 0;
    for (const QJsonValue &input : QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).array())
        count += input.toObject().value(QStringLiteral("type")).toString() == QLatin1String("keyboard");
    return count;
}

} // namespace

bool session()
{
    // Both must be non-empty: the clients need WAYLAND_DISPLAY and swaymsg needs SWAYSOCK.
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("SWAYSOCK");
}

SeatKeyboard::SeatKeyboard()
{
    // wtype's own keyboard stays while it sleeps.
    const int before = keyboards();
    // The long sleep keeps wtype, and so its keyboard, alive until the destructor kills it.
    process_.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("600000")});
    // In the wait below, a `before` of -1 makes any listed keyboard end it, while a `before` of 2
    // needs a third; wtype exiting also ends it, and ok() then reports false.
    process_.waitForStarted(TestEnv::kStateBoundMs);
    // Once the compositor lists the new keyboard it has told its clients of it.
    TestEnv::waitForState([&] { return keyboards() > std::max(before, 0) || process_.state() == QProcess::NotRunning; });
}

SeatKeyboard::~SeatKeyboard()
{
    process_.kill();
    process_.waitForFinished(2000);
}

bool SeatKeyboard::ok() const
{
    return process_.state() == QProcess::Running;
}

void Closer::operator()(QProcess *process) const
{
    process->kill();
    process->waitForFinished(2000);
    delete process;
}

Window serve(const QString &appId, bool primary, const QByteArray &text)
{
    QTemporaryFile file;
    if (!file.open() || file.write(text) != text.size() || !file.flush())
        return nullptr;
    Window process(new QProcess);
    process->start(kClient, {appId, QStringLiteral("serve"), primary ? QStringLiteral("primary") : QStringLiteral("clipboard"),
                             file.fileName()});
    // The client's first line must be "ready"; if it exits or prints anything else, serve returns
    // null.
    const bool ready = TestEnv::waitForState([&] { return process->canReadLine() || process->state() == QProcess::NotRunning; })
                       && process->readLine().trimmed() == "ready";
    if (!ready)
        return nullptr;
    return process;
}

Window start(const QString &program, const QStringList &arguments)
{
    Window process(new QProcess);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    process->waitForStarted(TestEnv::kStateBoundMs);
    return process;
}

Window show(const QString &appId)
{
    return start(kClient, {appId, QStringLiteral("show")});
}

std::optional<QByteArray> read(const QString &appId, bool primary)
{
    QProcess process;
    process.start(kClient, {appId, QStringLiteral("read"), primary ? QStringLiteral("primary") : QStringLiteral("clipboard")});
    if (!TestEnv::waitForState([&] { return process.state() == QProcess::NotRunning; })) {
        process.kill();
        process.waitForFinished(2000);
        return std::nullopt;
    }
    // A timeout, crash or non-zero exit gives nullopt; empty output is returned as an empty
    // selection.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

} // namespace WaylandWindows
