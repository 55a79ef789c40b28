// A desktop portal that speaks org.freedesktop.portal.GlobalShortcuts (version 1)
// on the session bus, for tests. It owns org.freedesktop.portal.Desktop, binds
// whatever it is asked with the preferred triggers, and reads commands on its
// standard input:
//   activate ID / deactivate ID     the shortcut's signal for the session
//   foreign ID                      Activated for a session that is not the client's
//   refuse                          the next BindShortcuts is answered "cancelled"
//   answer [ID;ID…]                 the next BindShortcuts answers with those
//                                   shortcuts only (none without IDs), as a
//                                   desktop that registered no more
//   choose ID=TRIGGER[;ID=TRIGGER…]  the next BindShortcuts gives those
//                                   shortcuts those keys, as a user would in
//                                   the desktop's dialog
//   kde5                            the next session registers only the
//                                   shortcuts it is created with, and its
//                                   BindShortcuts answers those, as Plasma 5.27
//   remember                        the next session holds what the last bind
//                                   bound, as a desktop that remembers
//   binds                           writes "binds N", the BindShortcuts so far
// and says "armed COMMAND" once one of these is in force.
// It writes "ready" once it owns the name, "bound ID=TRIGGER;…" after a bind,
// "listed ID=TRIGGER;…" after a list of a session that holds shortcuts
// and "registered APPID" when a program registers its id.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QTimer>

#include "stdin_commands.h"

#include <cstdio>
#include <optional>

// Outside the anonymous namespace: the bus finds a slot's argument types by name.
struct Entry
{
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &arg, const Entry &e)
{
    arg.beginStructure();
    arg << e.id << e.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, Entry &e)
{
    arg.beginStructure();
    arg >> e.id >> e.properties;
    arg.endStructure();
    return arg;
}

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

QString senderPart(const QString &sender)
{
    QString s = sender.mid(1);
    s.replace(QLatin1Char('.'), QLatin1Char('_'));
    return s;
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class Portal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    uint version() const { return 1; }
    QString session;
    bool refuse = false;
    std::optional<QStringList> answerOnly;
    std::optional<QMap<QString, QString>> chosen;
    bool kde5 = false;
    bool remember = false;
    int binds = 0;
    // What the session holds from its start: what CreateSession carried
    // (Plasma 5.27) or what the desktop remembered.
    std::optional<QList<Entry>> created;
    QList<Entry> lastBound;

    void emitSignal(const QString &name, const QString &sessionPath, const QString &id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), name);
        signal << QVariant::fromValue(QDBusObjectPath(sessionPath)) << id << qulonglong(0) << QVariantMap();
        QDBusConnection::sessionBus().send(signal);
    }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        const QString sender = senderPart(message().service());
        session = kPath + QStringLiteral("/session/") + sender + QLatin1Char('/')
                  + options.value(QStringLiteral("session_handle_token")).toString();
        created.reset();
        if (std::exchange(remember, false))
            created = lastBound;
        if (std::exchange(kde5, false)) {
            created.emplace();
            const QVariant carried = options.value(QStringLiteral("shortcuts"));
            if (carried.canConvert<QDBusArgument>())
                carried.value<QDBusArgument>() >> *created;
        }
        // As the portal does: the handle as a string.
        return respond(options, 0, {{QStringLiteral("session_handle"), session}});
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath &sessionHandle, const QList<Entry> &shortcuts,
                                  const QString &parentWindow, const QVariantMap &options)
    {
        Q_UNUSED(parentWindow);
        if (sessionHandle.path() != session) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("unknown session"));
            return {};
        }
        ++binds;
        const bool refused = std::exchange(refuse, false);
        const QList<Entry> bound = answer(created.value_or(shortcuts), refused ? nullptr : "bound");
        if (!refused)
            lastBound = bound;
        else
            say(QStringLiteral("bound "));
        return respond(options, refused ? 1 : 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
    }

    // What the session holds; answered with the same commands as a bind.
    QDBusObjectPath ListShortcuts(const QDBusObjectPath &sessionHandle, const QVariantMap &options)
    {
        if (sessionHandle.path() != session) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("unknown session"));
            return {};
        }
        const QList<Entry> held = created ? answer(*created, "listed") : QList<Entry>();
        return respond(options, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(held)}});
    }

private:
    static void say(const QString &line)
    {
        std::printf("%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }

    // The shortcuts given, as the commands in force say; writes "VERB ID=TRIGGER;…"
    // unless told nothing.
    QList<Entry> answer(const QList<Entry> &shortcuts, const char *verb)
    {
        QList<Entry> bound;
        QStringList said;
        const std::optional<QStringList> only = std::exchange(answerOnly, std::nullopt);
        const QMap<QString, QString> keys = std::exchange(chosen, std::nullopt).value_or(QMap<QString, QString>());
        for (const Entry &e : shortcuts) {
            if (only && !only->contains(e.id))
                continue;
            const QString trigger =
                keys.value(e.id, e.properties.value(QStringLiteral("trigger_description"),
                                                    e.properties.value(QStringLiteral("preferred_trigger")))
                                     .toString());
            said << e.id + QLatin1Char('=') + trigger;
            bound.append({e.id,
                          {{QStringLiteral("description"), e.properties.value(QStringLiteral("description"))},
                           {QStringLiteral("trigger_description"), trigger}}});
        }
        if (verb)
            say(QString::fromLatin1(verb) + QLatin1Char(' ') + said.join(QLatin1Char(';')));
        return bound;
    }

    // The answer comes through the Request object, after the call's reply.
    QDBusObjectPath respond(const QVariantMap &options, uint response, const QVariantMap &results)
    {
        const QString path = kPath + QStringLiteral("/request/") + senderPart(message().service()) + QLatin1Char('/')
                             + options.value(QStringLiteral("handle_token")).toString();
        QTimer::singleShot(0, this, [path, response, results] {
            QDBusMessage signal =
                QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response << results;
            QDBusConnection::sessionBus().send(signal);
        });
        return QDBusObjectPath(path);
    }
};

// Newer portals let a program that is not sandboxed say its application id.
class Registry : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.host.portal.Registry")

public:
    explicit Registry(QObject *parent) : QDBusAbstractAdaptor(parent) {}

public Q_SLOTS:
    void Register(const QString &appId, const QVariantMap &)
    {
        std::printf("registered %s\n", appId.toUtf8().constData());
        std::fflush(stdout);
    }
};

void command(Portal &portal, const QStringList &words)
{
    const QString id = words.value(1);
    if (words[0] == QLatin1String("activate"))
        portal.emitSignal(QStringLiteral("Activated"), portal.session, id);
    else if (words[0] == QLatin1String("deactivate"))
        portal.emitSignal(QStringLiteral("Deactivated"), portal.session, id);
    else if (words[0] == QLatin1String("foreign"))
        portal.emitSignal(QStringLiteral("Activated"), kPath + QStringLiteral("/session/other/x"), id);
    else if (words[0] == QLatin1String("refuse"))
        portal.refuse = true;
    else if (words[0] == QLatin1String("answer"))
        portal.answerOnly = id.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    else if (words[0] == QLatin1String("kde5"))
        portal.kde5 = true;
    else if (words[0] == QLatin1String("remember"))
        portal.remember = true;
    else if (words[0] == QLatin1String("binds")) {
        std::printf("binds %d\n", portal.binds);
        std::fflush(stdout);
        return;
    }
    else if (words[0] == QLatin1String("choose")) {
        portal.chosen.emplace();
        for (const QString &pair : id.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            portal.chosen->insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    }
    else
        return;
    // The next bind is answered so: a test waits for this before binding.
    std::printf("armed %s\n", words.join(QLatin1Char(' ')).toUtf8().constData());
    std::fflush(stdout);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qDBusRegisterMetaType<Entry>();
    qDBusRegisterMetaType<QList<Entry>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    Portal portal;
    new Registry(&portal);
    if (!bus.registerObject(kPath, &portal,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties
                                | QDBusConnection::ExportAdaptors)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "fake portal: cannot own org.freedesktop.portal.Desktop\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    readCommands(app, [&portal](const QStringList &words) { command(portal, words); });
    return app.exec();
}


#include "fake_shortcuts_portal.moc"
