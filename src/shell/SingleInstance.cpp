/*
 * Keeps one copy of the program per session on the D-Bus session bus. claim() exports the
 * org.freedesktop.Application object and the identity object, then asks for the well-known name
 * without queueing. When another owner holds the name, claim() withdraws both exports and uses
 * ownerIsOurs to check that the owner is this program. Only then does it send Activate. The stored
 * outcome decides in the destructor whether the name is released. sendAction runs the same
 * ownership check to hand one action to the running copy.
 */
#include "shell/SingleInstance.h"

#include "dictation/HotkeyMonitor.h"

#include <QCoreApplication>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusReply>

SingleInstance::SingleInstance(QDBusConnection bus, QObject *parent) : QObject(parent), bus_(std::move(bus)) {}

namespace {

// The identity is a fixed text followed by a process id. An answer matches only when it comes from
// the process the bus reports as the name's owner.
QString identityOf(qint64 pid)
{
    return QStringLiteral("Ombry Voice ") + QString::number(pid);
}

} // namespace

QString SingleInstanceIdentity::Identify()
{
    return identityOf(QCoreApplication::applicationPid());
}

SingleInstance::~SingleInstance()
{
    // Each export is undone only if it succeeded, and the name is released only when claim()
    // obtained it.
    if (identified_)
        bus_.unregisterObject(QString::fromLatin1(SingleInstanceIdentity::kPath));
    if (served_)
        bus_.unregisterObject(QString::fromLatin1(kObjectPath));
    if (outcome_ == Outcome::Primary)
        bus_.unregisterService(QString::fromLatin1(kServiceName));
}

SingleInstance::Outcome SingleInstance::claim(bool alone, int timeoutMs)
{
    if (!bus_.isConnected() || !bus_.interface())
        return outcome_ = alone ? Outcome::NoBus : Outcome::Running;
    const QString name = QString::fromLatin1(kServiceName);
    const QString path = QString::fromLatin1(kObjectPath);
    // Served before the name is taken: a launch that sees the name can call at once.
    if (alone) {
        served_ = bus_.registerObject(path, this, QDBusConnection::ExportAllSlots);
        identified_ = bus_.registerObject(QString::fromLatin1(SingleInstanceIdentity::kPath), &identity_,
                                          QDBusConnection::ExportAllSlots);
    }
    // Undoes the exports made above and clears their flags, so the destructor has nothing left to
    // unregister for them.
    const auto withdraw = [this, path] {
        if (served_)
            bus_.unregisterObject(path);
        if (identified_)
            bus_.unregisterObject(QString::fromLatin1(SingleInstanceIdentity::kPath));
        served_ = identified_ = false;
    };
    if (alone) {
        // DontQueueService makes a taken name fail at once instead of waiting in line. An invalid
        // reply means the bus call itself failed, and it is treated like having no bus.
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
            name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
        if (!reply.isValid())
            return outcome_ = Outcome::NoBus;
        if (reply.value() == QDBusConnectionInterface::ServiceRegistered)
            return outcome_ = Outcome::Primary;
    }
    // Reached both when the name is held elsewhere and when this copy was not alone. In the second
    // case nothing was exported, so withdraw does nothing.
    withdraw();
    // Only a copy of this program is asked for its window, and only its answer
    // says that the window is shown.
    if (!ownerIsOurs(bus_, timeoutMs))
        return outcome_ = alone ? Outcome::Taken : Outcome::Running;
    QDBusMessage call = QDBusMessage::createMethodCall(name, path, QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Activate"));
    call << platformData();
    // A copy that does not answer in time still owns the name: step aside anyway,
    // without claiming that its window is shown.
    const QDBusMessage answer = bus_.call(call, QDBus::Block, timeoutMs);
    // Only a real method reply counts as HandedOver. An error or a timeout gives Unanswered, and
    // this copy still steps aside.
    return outcome_ = answer.type() == QDBusMessage::ReplyMessage ? Outcome::HandedOver : Outcome::Unanswered;
}

QVariantMap SingleInstance::platformData()
{
    QVariantMap data;
    // Each key is added only when its environment variable is non-empty, so the map can be empty.
    const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (!startupId.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), startupId);
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        data.insert(QStringLiteral("activation-token"), token);
    return data;
}

void SingleInstance::Activate(const QVariantMap &platform_data)
{
    Q_EMIT activated(platform_data);
}

void SingleInstance::Open(const QStringList &uris, const QVariantMap &platform_data)
{
    // URIs are ignored, and the call acts exactly like Activate.
    Q_UNUSED(uris);
    Q_EMIT activated(platform_data);
}

void SingleInstance::ActivateAction(const QString &action_name, const QVariantList &parameter,
                                    const QVariantMap &platform_data)
{
    Q_UNUSED(parameter);
    Q_UNUSED(platform_data);
    // Only names known to HotkeyMonitor are forwarded. The parameter and platform data are not
    // used.
    if (HotkeyMonitor::actionNames().contains(action_name)) {
        Q_EMIT actionRequested(action_name);
        return;
    }
    // An unknown name gets an InvalidArgs error reply only when the slot was reached over D-Bus. A
    // direct call just returns.
    if (calledFromDBus())
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("action inconnue : « %1 »").arg(action_name));
}

bool SingleInstance::ownerIsOurs(QDBusConnection bus, int timeoutMs)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QString::fromLatin1(kServiceName);
    // The owner's pid as the bus daemon reports it. If it cannot be obtained, the owner is not
    // treated as ours.
    const QDBusReply<uint> pid = bus.interface()->servicePid(name);
    if (!pid.isValid())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(name, QString::fromLatin1(SingleInstanceIdentity::kPath),
                                                       QStringLiteral("com.corvanel.ombryvoice.Copy"),
                                                       QStringLiteral("Identify"));
    // Auto-start is off, so this check never launches a service to answer for the name.
    call.setAutoStartService(false);
    const QDBusReply<QString> answer = bus.call(call, QDBus::Block, timeoutMs);
    // For example, an owner that the bus reports as pid 4242 must answer Identify with the fixed
    // text followed by 4242. A failed call, a timeout or any other text gives false.
    return answer.isValid() && answer.value() == identityOf(pid.value());
}

int SingleInstance::sendAction(QDBusConnection bus, const QString &name, QString *message, int timeoutMs)
{
    // The message is optional and receives the text for every outcome, empty on success. Status 2
    // marks an unknown action name, and 1 marks any failure to deliver it.
    const auto say = [message](const QString &text, int status) {
        if (message)
            *message = text;
        return status;
    };
    if (!HotkeyMonitor::actionNames().contains(name))
        return say(QStringLiteral("action inconnue : « %1 » (actions : %2)")
                       .arg(name, HotkeyMonitor::actionNames().join(QStringLiteral(", "))),
                   2);
    if (!bus.isConnected() || !bus.interface())
        return say(QStringLiteral("pas de bus de session : Ombry Voice ne peut pas être joint"), 1);
    const QString service = QString::fromLatin1(kServiceName);
    // Checked before ownerIsOurs, so a program that is not running gets its own message rather
    // than the wrong-owner one.
    if (!bus.interface()->isServiceRegistered(service).value())
        return say(QStringLiteral("Ombry Voice n'est pas lancé : l'action « %1 » n'a pas été transmise").arg(name), 1);
    if (!ownerIsOurs(bus, timeoutMs))
        return say(QStringLiteral("le nom %1 est pris sur le bus de session par un programme qui n'est pas Ombry Voice : "
                                  "l'action « %2 » n'a pas été transmise")
                       .arg(service, name),
                   1);
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(kObjectPath),
                                                       QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("ActivateAction"));
    call.setAutoStartService(false);
    // The arguments follow ActivateAction's signature: the name, an empty parameter list and the
    // platform data.
    call << name << QVariantList() << platformData();
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return say(QStringLiteral("Ombry Voice n'a pas pris l'action « %1 » : %2").arg(name, reply.errorMessage()), 1);
    return say(QString(), 0);
}
