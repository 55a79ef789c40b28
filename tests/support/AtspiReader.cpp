/*
 * Drives the atspi_query helper program from the test binary folder and turns its JSON output into
 * nodes, pids and pass-or-fail results. query() starts the helper with a subcommand (dump, apps,
 * action, select) and its arguments, then turns a local event loop until the helper ends or the
 * bound passes. Every reading method builds on nodes(), which runs one dump of the window named by
 * title_ in process pid_. Each call reads the tree afresh, so two calls can see different trees,
 * and a failure of any kind shows as an empty result or false.
 */
#include "support/AtspiReader.h"

#include "support/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

namespace {

// Outcome of one helper run: status stays -1 when the helper timed out, failed to start or
// crashed; otherwise it is the helper's exit code.
struct Run
{
    int status = -1;
    QByteArray out;
};

Run query(const QStringList &args, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    Run run;
    // A blocking loop that wakes on every bus message: our own windows answer
    // the helper's calls at once, instead of at the next turn of a sleeping poll.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QByteArray out;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop,
                     [&] { out += process.readAllStandardOutput(); });
    // The deadline starts after start(): when the start fails at once the state is already
    // NotRunning, and the loop is skipped.
    process.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/atspi_query"), args);
    deadline.start(timeoutMs);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    // Still running here means the deadline fired, so the helper is killed, its partial output is
    // dropped and status stays -1.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
        return run;
    }
    out += process.readAllStandardOutput();
    if (process.error() == QProcess::FailedToStart)
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = out;
    return run;
}

// A missing or non-array value yields an empty list, and each non-string item an empty string.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &v : value.toArray())
        list << v.toString();
    return list;
}

} // namespace

AtspiReader::AtspiReader(QString title, qint64 pid) : title_(std::move(title)), pid_(pid) {}

QList<AtspiReader::Node> AtspiReader::nodes(int timeoutMs) const
{
    const Run run = query({QStringLiteral("dump"), QString::number(pid_), title_}, timeoutMs);
    QList<Node> list;
    // A failed or timed-out dump gives an empty list, as does output that is not a JSON array; a
    // missing key gives an empty string or 0.
    if (run.status != 0)
        return list;
    for (const QJsonValue &v : QJsonDocument::fromJson(run.out).array()) {
        const QJsonObject o = v.toObject();
        Node n;
        n.path = o.value(QStringLiteral("path")).toString();
        n.role = o.value(QStringLiteral("role")).toString();
        n.name = o.value(QStringLiteral("name")).toString();
        n.description = o.value(QStringLiteral("description")).toString();
        n.text = o.value(QStringLiteral("text")).toString();
        n.actions = strings(o.value(QStringLiteral("actions")));
        n.states = strings(o.value(QStringLiteral("states")));
        n.extents = QRect(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt(),
                          o.value(QStringLiteral("width")).toInt(), o.value(QStringLiteral("height")).toInt());
        list << n;
    }
    return list;
}

QString AtspiReader::describe() const
{
    QStringList lines;
    for (const Node &n : nodes())
        lines << QStringLiteral("%1 %2 \"%3\" [%4]").arg(n.path, n.role, n.name, n.states.join(QLatin1Char(' ')));
    if (lines.isEmpty())
        lines << QStringLiteral("window \"%1\" of process %2 not on the bus").arg(title_).arg(pid_);
    return lines.join(QLatin1Char('\n'));
}

QList<qint64> AtspiReader::applications()
{
    const Run run = query({QStringLiteral("apps")}, TestEnv::kStateBoundMs);
    QList<qint64> pids;
    if (run.status != 0)
        return pids;
    for (const QJsonValue &v : QJsonDocument::fromJson(run.out).array())
        pids << qint64(v.toDouble());
    return pids;
}

bool AtspiReader::exists() const
{
    return !nodes().isEmpty();
}

std::optional<AtspiReader::Node> AtspiReader::find(const QString &role, const QString &name, int timeoutMs) const
{
    std::optional<Node> found;
    // Each call of look runs a whole dump, and the first match in tree order is kept in found.
    const auto look = [&] {
        for (const Node &n : nodes())
            if (n.showing() && (role.isEmpty() || n.role == role) && (name.isEmpty() || n.name == name)) {
                found = n;
                return true;
            }
        return false;
    };
    // The first look is immediate, so timeoutMs 0 checks once; each later look inside waitFor
    // still runs nodes() with its own default bound.
    if (!look() && timeoutMs > 0)
        TestEnv::waitFor(look, timeoutMs);
    return found;
}

QList<AtspiReader::Node> AtspiReader::all(const QString &role) const
{
    QList<Node> list;
    for (const Node &n : nodes())
        if (n.role == role)
            list << n;
    return list;
}

QStringList AtspiReader::texts() const
{
    QStringList list;
    for (const Node &n : nodes()) {
        if (!n.showing())
            continue;
        if (!n.name.isEmpty())
            list << n.name;
        // A text equal to the name is left out, so a label named "OK" with text "OK" reads once.
        if (!n.text.isEmpty() && n.text != n.name)
            list << n.text;
    }
    return list;
}

QStringList AtspiReader::shownNames(const QString &role) const
{
    QStringList list;
    for (const Node &n : nodes())
        if (n.showing() && !n.name.isEmpty() && (role.isEmpty() || n.role == role))
            list << n.name;
    return list;
}

bool AtspiReader::press(const QString &name, const std::function<bool()> &done, int timeoutMs) const
{
    // done is not waited for when the button was not found or its action failed.
    return act(QStringLiteral("push button"), name) && TestEnv::waitFor(done, timeoutMs);
}

bool AtspiReader::act(const QString &role, const QString &name, const QString &action) const
{
    // The tree may change between the read and the action (a card opening):
    // the tool then does nothing, and the node is looked up again.
    int status = 4;
    TestEnv::waitForState([&] {
        const std::optional<Node> node = find(role, name, 0);
        if (!node)
            return false;
        // With no action asked for, the node's first listed one is taken; a node with no actions
        // yields an empty string, which its list does not contain.
        const QString chosen = action.isEmpty() ? node->actions.value(0) : action;
        // An action the node does not list ends the wait at once with status 4, so act returns
        // false.
        if (!node->actions.contains(chosen)) {
            status = 4;
            return true;
        }
        // Role and name go with the path. Status 4 means the helper did nothing, so the round
        // returns false and waitForState looks the node up again; any other status ends the wait,
        // and only 0 counts.
        status = query({QStringLiteral("action"), QString::number(pid_), title_, node->path, chosen, node->role, node->name},
                       TestEnv::kStateBoundMs)
                     .status;
        return status != 4;
    });
    // status is still 4 when the node never showed within the bound.
    return status == 0;
}

bool AtspiReader::select(const Node &node, int start, int end) const
{
    return query({QStringLiteral("select"), QString::number(pid_), title_, node.path, QString::number(start),
                  QString::number(end)},
                 TestEnv::kStateBoundMs)
               .status
           == 0;
}

bool AtspiReader::act(const Node &node, const QString &action) const
{
    if (!node.actions.contains(action))
        return false;
    // One attempt on the path read earlier, with no role or name and no retry.
    return query({QStringLiteral("action"), QString::number(pid_), title_, node.path, action}, TestEnv::kStateBoundMs).status == 0;
}
