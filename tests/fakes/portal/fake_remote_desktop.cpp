// A desktop portal that offers only the RemoteDesktop interface, for the tests
// of the portal keyboard. It owns org.freedesktop.portal.Desktop on the bus of
// DBUS_SESSION_BUS_ADDRESS (the test's private one) and writes what it was
// asked to the file named by its first argument, one line each:
//   select types=1 persist=2 restore=<token or nothing>
//   start token=<the restore token it handed back>
//   key <evdev code> <1 pressed, 0 released>
// A second argument "refuse" answers Start as a user who cancels the dialog,
// "nokeyboard" grants the session without the keyboard, "responsefirst" sends
// each Response before its call's reply (as a busy client may read them),
// "reorder" holds each
// key a moment and hands keys that came meanwhile over newest first (as a
// portal passing calls on to the desktop without waiting may), "lose=C:S"
// never answers key C in state S, "error=C:S" answers it with an error (once
// each; the key is not pressed or released then).
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

QString g_mode;
QFile g_record;
int g_tokens = 0;
QStringList g_sessions;

void record(const QString &line)
{
    g_record.write(line.toUtf8() + '\n');
    g_record.flush();
}

QList<QDBusMessage> g_held;
QTimer *g_release = nullptr;
bool g_faultUsed = false;

void deliver(const QDBusMessage &call)
{
    const QList<QVariant> args = call.arguments();
    record(QStringLiteral("key %1 %2").arg(args.value(2).toInt()).arg(args.value(3).toUInt()));
    QDBusConnection::sessionBus().send(call.createReply());
}

void deliverHeld()
{
    while (!g_held.isEmpty())
        deliver(g_held.takeLast());
}

QString senderPart(const QDBusMessage &message)
{
    QString sender = message.service().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

// The request's path, and its Response once the reply has gone.
QDBusObjectPath answer(const QDBusMessage &message, const QVariantMap &options, uint response, QVariantMap results)
{
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/") + senderPart(message)
                         + QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
    const auto respond = [path, response, results] {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        QDBusConnection::sessionBus().send(signal);
    };
    if (g_mode == QLatin1String("responsefirst"))
        respond();
    else
        QTimer::singleShot(0, respond);
    return QDBusObjectPath(path);
}

} // namespace

class RemoteDesktop : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)

public:
    explicit RemoteDesktop(QObject *parent) : QDBusAbstractAdaptor(parent) {}
    uint version() const { return 2; }
    uint availableDeviceTypes() const { return 7; }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message)
    {
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/") + senderPart(message)
                                + QLatin1Char('/') + options.value(QStringLiteral("session_handle_token")).toString();
        g_sessions << session;
        // The portal names the session as a string.
        return answer(message, options, 0, {{QStringLiteral("session_handle"), session}});
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath &session, const QVariantMap &options, const QDBusMessage &message)
    {
        if (!g_sessions.contains(session.path()))
            record(QStringLiteral("select unknown session"));
        record(QStringLiteral("select types=%1 persist=%2 restore=%3")
                   .arg(options.value(QStringLiteral("types")).toUInt())
                   .arg(options.value(QStringLiteral("persist_mode")).toUInt())
                   .arg(options.value(QStringLiteral("restore_token")).toString()));
        return answer(message, options, 0, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath &, const QString &, const QVariantMap &options, const QDBusMessage &message)
    {
        if (g_mode == QLatin1String("refuse"))
            return answer(message, options, 1, {});
        const QString token = QStringLiteral("jeton-%1").arg(++g_tokens);
        record(QStringLiteral("start token=") + token);
        const uint devices = g_mode == QLatin1String("nokeyboard") ? 2u : 1u;
        return answer(message, options, 0,
                      {{QStringLiteral("devices"), devices}, {QStringLiteral("restore_token"), token}});
    }
    void NotifyKeyboardKeycode(const QDBusObjectPath &session, const QVariantMap &, int keycode, uint state,
                               const QDBusMessage &message)
    {
        if (!g_sessions.contains(session.path()))
            record(QStringLiteral("key unknown session"));
        const QString which = QStringLiteral("%1:%2").arg(keycode).arg(state);
        if (!g_faultUsed && g_mode == QLatin1String("lose=") + which) {
            g_faultUsed = true;
            message.setDelayedReply(true);
            return;
        }
        if (!g_faultUsed && g_mode == QLatin1String("error=") + which) {
            g_faultUsed = true;
            message.setDelayedReply(true);
            QDBusConnection::sessionBus().send(
                message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("refusé")));
            return;
        }
        if (g_mode != QLatin1String("reorder")) {
            record(QStringLiteral("key %1 %2").arg(keycode).arg(state));
            return;
        }
        message.setDelayedReply(true);
        g_held.append(message);
        g_release->start();
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    g_record.setFileName(args.at(1));
    if (!g_record.open(QIODevice::WriteOnly | QIODevice::Append))
        return 2;
    g_mode = args.value(2);
    QTimer release;
    release.setSingleShot(true);
    release.setInterval(20);
    QObject::connect(&release, &QTimer::timeout, deliverHeld);
    g_release = &release;
    QObject root;
    new RemoteDesktop(&root);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &root)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
        return 1;
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

#include "fake_remote_desktop.moc"
