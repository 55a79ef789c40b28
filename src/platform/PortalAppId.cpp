/*
 * Gives the desktop portal an application id for this process. claim reads this process's cgroup,
 * takes the unit name with unitOfCgroup and checks it with ofUnit. If the id does not match, it
 * tries the portal's Registry Register. If that fails, it asks systemd to start a transient scope
 * named so that ofUnit yields the id. Every call blocks for at most kTimeoutMs, and claim returns
 * a line for the journal.
 */
#include "platform/PortalAppId.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QFile>
#include <QRegularExpression>

namespace {

// systemd's a(sv) and a(sa(sv)), as pairs the bus writes as structures.
using UnitProperty = std::pair<QString, QDBusVariant>;
using AuxUnit = std::pair<QString, QList<UnitProperty>>;

// The longest each blocking bus call waits.
constexpr int kTimeoutMs = 2000;

QDBusMessage call(QDBusConnection &bus, const QString &service, const QString &path, const QString &interface,
                  const QString &method, const QVariantList &arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, kTimeoutMs);
}

} // namespace

namespace PortalAppId {

// For example, "app-org.example.Tool-1234.scope" gives "org.example.Tool": the lazy groups stop at
// the shortest id that lets "-1234.scope" match the tail. "app-1234.scope" gives an empty string.
QString ofUnit(const QString &unit)
{
    // The portal's own rule: "app-", a launcher's name maybe, an id of three
    // dotted parts at least, then an instance or a random part.
    static const QRegularExpression rule(QStringLiteral(
        "^app-(?:[[:alnum:]]+\\-)?(.+?\\..+?\\..+?)(?:[@\\-][[:alnum:]]*)?(?:-autostart)?(?:\\.scope|\\.service|\\.slice)$"));
    const QRegularExpressionMatch match = rule.match(unit);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString unitOfCgroup(const QByteArray &cgroup)
{
    // For example, "0::/user.slice/app-x.scope" gives "app-x.scope". A last line with no slash
    // gives an empty string.
    const QList<QByteArray> lines = cgroup.trimmed().split('\n');
    const QByteArray line = lines.isEmpty() ? QByteArray() : lines.last();
    const qsizetype slash = line.lastIndexOf('/');
    return slash < 0 ? QString() : QString::fromUtf8(line.mid(slash + 1));
}

QString claim(QDBusConnection bus, const QString &appId)
{
    QFile cgroup(QStringLiteral("/proc/self/cgroup"));
    // When the cgroup file cannot be read, the unit is empty.
    const QString unit = cgroup.open(QIODevice::ReadOnly) ? unitOfCgroup(cgroup.readAll()) : QString();
    if (ofUnit(unit) == appId)
        return QStringLiteral("portail: connu comme %1 (%2)").arg(appId, unit);
    if (!bus.isConnected())
        return QStringLiteral("portail: pas de bus de session");

    const QDBusMessage registered =
        call(bus, QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
             QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"), {appId, QVariantMap()});
    // Only a method reply counts as success; an error reply falls through to systemd.
    if (registered.type() == QDBusMessage::ReplyMessage)
        return QStringLiteral("portail: déclaré comme %1").arg(appId);

    // An older portal reads the unit only.
    qDBusRegisterMetaType<UnitProperty>();
    qDBusRegisterMetaType<QList<UnitProperty>>();
    qDBusRegisterMetaType<AuxUnit>();
    qDBusRegisterMetaType<QList<AuxUnit>>();
    // Named so that ofUnit gives back appId. For example, pid 4321 gives "app-<appId>-4321.scope".
    const QString scope = QStringLiteral("app-%1-%2.scope").arg(appId).arg(QCoreApplication::applicationPid());
    const QList<UnitProperty> properties = {
        {QStringLiteral("PIDs"), QDBusVariant(QVariant::fromValue(QList<uint>{uint(QCoreApplication::applicationPid())}))},
        {QStringLiteral("Description"), QDBusVariant(QCoreApplication::applicationName())},
        {QStringLiteral("CollectMode"), QDBusVariant(QStringLiteral("inactive-or-failed"))},
    };
    // The mode "fail" makes the call fail instead of replacing an existing unit. CollectMode lets
    // systemd drop the scope once it is inactive or failed.
    const QDBusMessage started =
        call(bus, QStringLiteral("org.freedesktop.systemd1"), QStringLiteral("/org/freedesktop/systemd1"),
             QStringLiteral("org.freedesktop.systemd1.Manager"), QStringLiteral("StartTransientUnit"),
             {scope, QStringLiteral("fail"), QVariant::fromValue(properties), QVariant::fromValue(QList<AuxUnit>())});
    if (started.type() == QDBusMessage::ReplyMessage)
        return QStringLiteral("portail: connu comme %1 (%2)").arg(appId, scope);
    // Reports systemd's error, or the registration's error if systemd's message is empty.
    return QStringLiteral("portail: identité %1 non transmise (%2), le bureau peut refuser nos raccourcis")
        .arg(appId, started.errorMessage().isEmpty() ? registered.errorMessage() : started.errorMessage());
}

} // namespace PortalAppId
