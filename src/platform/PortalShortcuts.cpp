/*
 * Drives one GlobalShortcuts portal session over D-Bus as a chain of requests, each answered by a
 * Response signal on a request object path. start sends CreateSession; its Response slot sends
 * ListShortcuts, and BindShortcuts follows only when the session holds none of ours. requestPath_
 * and requestSlot_ describe the single pending request, so each response slot and fail can
 * disconnect it. answered accepts the result only when the first shortcut came back with a
 * trigger, then stores triggers_ and emits ready; otherwise fail reports to DesktopAnswers and
 * emits failed. Activated and Deactivated signals are filtered by session handle and re-emitted by
 * id.
 */
#include "platform/PortalShortcuts.h"

#include "core/Log.h"
#include "platform/DesktopAnswers.h"
#include "platform/KeyTable.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <X11/Xlib.h>

#include <algorithm>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// A shortcut as the portal writes it: its id and its properties, a(sa{sv}).
using Entry = std::pair<QString, QVariantMap>;
using Entries = QList<Entry>;

// Each shortcut is sent with its description, and with preferred_trigger only when a trigger was
// given, so an empty trigger leaves the key out of the request.
Entries entriesOf(const QList<PortalShortcuts::Shortcut> &shortcuts)
{
    Entries entries;
    for (const PortalShortcuts::Shortcut &s : shortcuts) {
        Entry e{s.id, {{QStringLiteral("description"), s.description}}};
        if (!s.trigger.isEmpty())
            e.second.insert(QStringLiteral("preferred_trigger"), s.trigger);
        entries.append(e);
    }
    return entries;
}

// The shortcuts of a Bind or List answer.
Entries entriesIn(const QVariantMap &results)
{
    Entries entries;
    const QVariant shortcuts = results.value(QStringLiteral("shortcuts"));
    // An absent or differently typed "shortcuts" value yields an empty list, which answered treats
    // as every shortcut being left out.
    if (shortcuts.canConvert<QDBusArgument>())
        shortcuts.value<QDBusArgument>() >> entries;
    return entries;
}

} // namespace

// Returns empty when the key has no keysym or Xlib has no name for it. Modifier prefixes are added
// only for non-modifier keys and always in the order CTRL, ALT, SHIFT, LOGO, so Control and Alt
// with keysym r give "CTRL+ALT+r", while a modifier key pressed alone gives only its keysym name.
QString PortalShortcuts::trigger(quint16 key, quint64 flags)
{
    const unsigned long sym = KeyTable::keysymFor(key);
    const char *name = sym ? XKeysymToString(sym) : nullptr;
    if (!name)
        return {};
    QStringList parts;
    if (!KeyTable::modifierKey(key)) {
        if (flags & KeyTable::Control)
            parts << QStringLiteral("CTRL");
        if (flags & KeyTable::Alt)
            parts << QStringLiteral("ALT");
        if (flags & KeyTable::Shift)
            parts << QStringLiteral("SHIFT");
        if (flags & KeyTable::Super)
            parts << QStringLiteral("LOGO");
    }
    parts << QString::fromLatin1(name);
    return parts.join(QLatin1Char('+'));
}

PortalShortcuts::PortalShortcuts(QDBusConnection bus, QObject *parent) : QObject(parent), bus_(std::move(bus))
{
    // These registrations let Entries be streamed out of a QDBusArgument and marshalled from a
    // QVariant as a(sa{sv}); they must happen before start builds any call.
    qDBusRegisterMetaType<Entry>();
    qDBusRegisterMetaType<Entries>();
}

PortalShortcuts::~PortalShortcuts()
{
    closeSession();
}

void PortalShortcuts::start(const QList<Shortcut> &shortcuts)
{
    // A second start while a session exists or a request is pending is ignored, and shortcuts_
    // keeps the first call's list.
    if (!session_.isEmpty() || requestSlot_)
        return;
    shortcuts_ = shortcuts;
    // Pending is reported before any check, so every later outcome, including the missing-bus
    // failure just below, overwrites it.
    DesktopAnswers::setShortcuts(DesktopAnswers::Shortcuts::Pending);
    if (!bus_.isConnected()) {
        fail(QStringLiteral("pas de bus de session"));
        return;
    }
    // These subscriptions cover the signals of every session on the portal object; shortcutOf
    // drops those of other sessions.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this, SLOT(onDeactivated(QDBusMessage)));
    QVariantMap options;
    // The session token and the request tokens share one counter, so no token repeats within this
    // object.
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("ombry%1").arg(++tokens_));
    // KDE Plasma 5.27 registers only the shortcuts a session is created with;
    // its BindShortcuts opens the settings and answers what the session holds.
    options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(entriesOf(shortcuts_)));
    request(QStringLiteral("CreateSession"), {options}, 0, SLOT(sessionResponse(uint, QVariantMap)));
}

// Always returns true; failures arrive later through fail.
bool PortalShortcuts::request(const QString &method, const QVariantList &arguments, int optionsIndex, const char *slot)
{
    // The Response may come before the call's reply: listen on the path the
    // portal will use for our token first.
    const QString token = QStringLiteral("ombry%1").arg(++tokens_);
    // The unique bus name, for example ":1.42", becomes "1_42", which gives the path
    // /org/freedesktop/portal/desktop/request/1_42/ombryN for token N.
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    requestPath_ = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    requestSlot_ = slot;
    bus_.connect(kService, requestPath_, kRequest, QStringLiteral("Response"), this, slot);

    QVariantList args = arguments;
    // The options map sits at a different position for each method: 0 for CreateSession, 1 for
    // ListShortcuts and 3 for BindShortcuts.
    QVariantMap options = args[optionsIndex].toMap();
    options.insert(QStringLiteral("handle_token"), token);
    args[optionsIndex] = options;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(args);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The lambda compares requestSlot_ with its captured slot, so it acts only while this request
    // is still the pending one. A Response that arrived first has already cleared requestSlot_.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, slot, method] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // A portal without ListShortcuts is asked to bind, as before.
            if (method == QLatin1String("ListShortcuts") && requestSlot_ == slot) {
                bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this, slot);
                requestSlot_ = nullptr;
                bind();
                return;
            }
            // Any other call error ends the chain; for ListShortcuts it also ends it when the
            // request is no longer pending.
            fail(method + QStringLiteral(" : ") + reply.error().message());
            return;
        }
        // An older portal answers on a path of its own choosing.
        const QString path = reply.value().path();
        // The subscription moves to the returned path only if no Response has been handled yet.
        if (path != requestPath_ && requestSlot_ == slot) {
            bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this, slot);
            requestPath_ = path;
            bus_.connect(kService, requestPath_, kRequest, QStringLiteral("Response"), this, slot);
        }
    });
    return true;
}

void PortalShortcuts::fail(const QString &why)
{
    // refusal_ is reset to Refused as it is read, so a classification set by answered applies to
    // this one failure only.
    if (!requestPath_.isEmpty() && requestSlot_)
        bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this, requestSlot_);
    requestSlot_ = nullptr;
    Log::write(QStringLiteral("hotkey: portail GlobalShortcuts refusé (%1)").arg(why));
    DesktopAnswers::setShortcuts(std::exchange(refusal_, DesktopAnswers::Shortcuts::Refused));
    Q_EMIT failed(why);
}

void PortalShortcuts::sessionResponse(uint response, const QVariantMap &results)
{
    // Each response slot disconnects its own subscription and clears requestSlot_ first, which
    // stops the reply lambda in request from moving or replacing it.
    bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                    SLOT(sessionResponse(uint, QVariantMap)));
    requestSlot_ = nullptr;
    // Written as a string by the portals, as the object path it is by some.
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    // The handle is read as an object path only when its stored type is exactly QDBusObjectPath;
    // any other type is read as a string.
    const QString session = handle.canConvert<QDBusObjectPath>() && handle.userType() == qMetaTypeId<QDBusObjectPath>()
                                ? handle.value<QDBusObjectPath>().path()
                                : handle.toString();
    // A non-zero response or a missing handle ends the chain.
    if (response != 0 || session.isEmpty()) {
        fail(QStringLiteral("session non créée, réponse %1").arg(response));
        return;
    }
    session_ = session;
    // What the session already holds (created with them, or remembered by the
    // desktop) needs no bind: Plasma 5.27's bind opens its settings, others
    // show a dialog.
    request(QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap()}, 1,
            SLOT(listResponse(uint, QVariantMap)));
}

void PortalShortcuts::listResponse(uint response, const QVariantMap &results)
{
    bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                    SLOT(listResponse(uint, QVariantMap)));
    requestSlot_ = nullptr;
    // A failed list counts as an empty one and so leads to a bind.
    const Entries held = response == 0 ? entriesIn(results) : Entries();
    // A single id in common is enough to skip binding; answered then logs the ids that are still
    // missing.
    const bool ours = std::any_of(held.cbegin(), held.cend(), [this](const Entry &e) {
        return std::any_of(shortcuts_.cbegin(), shortcuts_.cend(), [&e](const Shortcut &s) { return s.id == e.first; });
    });
    if (!ours) {
        bind();
        return;
    }
    Log::write(QStringLiteral("hotkey: portail GlobalShortcuts : la session tient déjà nos raccourcis, pas de liaison"));
    answered(held);
}

void PortalShortcuts::bind()
{
    // The arguments are the session handle, the shortcuts, an empty parent-window string and the
    // options at index 3.
    request(QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(entriesOf(shortcuts_)), QString(),
             QVariantMap()},
            3,
            SLOT(bindResponse(uint, QVariantMap)));
}

void PortalShortcuts::bindResponse(uint response, const QVariantMap &results)
{
    bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                    SLOT(bindResponse(uint, QVariantMap)));
    requestSlot_ = nullptr;
    if (response != 0) {
        fail(QStringLiteral("raccourcis non liés, réponse %1").arg(response));
        return;
    }
    answered(entriesIn(results));
}

void PortalShortcuts::answered(const QList<std::pair<QString, QVariantMap>> &bound)
{
    // triggers_ is cleared first, so after a refusal triggers() returns an empty map.
    triggers_.clear();
    QStringList said;
    QVariantMap triggers;
    for (const Entry &e : std::as_const(bound)) {
        const QString trigger = e.second.value(QStringLiteral("trigger_description")).toString();
        triggers.insert(e.first, trigger);
        said << (trigger.isEmpty() ? e.first : e.first + QStringLiteral(" = ") + trigger);
    }
    QStringList missing;
    for (const Shortcut &s : std::as_const(shortcuts_))
        if (!triggers.contains(s.id))
            missing << s.id;
    // A desktop that registered nothing says so by leaving the shortcuts out of
    // its answer, with no dialog: the first one's key would never come.
    // Bound without a key, it is as silent.
    const QString first = shortcuts_.value(0).id;
    // Example: with ids a and b and an answer holding only b, a is absent, refusal_ becomes Empty,
    // and the message reads "réponse sans a, 1 sur 2 liés".
    if (!triggers.contains(first) || triggers.value(first).toString().isEmpty()) {
        const bool left = !triggers.contains(first);
        refusal_ = left ? DesktopAnswers::Shortcuts::Empty : DesktopAnswers::Shortcuts::Keyless;
        fail(QStringLiteral("%1, %2 sur %3 liés")
                 .arg(left ? QStringLiteral("réponse sans ") + first : first + QStringLiteral(" sans touche"))
                 .arg(shortcuts_.size() - missing.size())
                 .arg(shortcuts_.size()));
        // The session is closed after the refusal is reported; bound_ keeps its previous value.
        closeSession();
        return;
    }
    triggers_ = triggers;
    bound_ = true;
    DesktopAnswers::setShortcuts(DesktopAnswers::Shortcuts::Bound);
    Log::write(QStringLiteral("hotkey: portail GlobalShortcuts actif (%1)").arg(said.join(QStringLiteral(", ")))
               + (missing.isEmpty() ? QString() : QStringLiteral(", non liés : ") + missing.join(QStringLiteral(", "))));
    Q_EMIT ready();
}

void PortalShortcuts::closeSession()
{
    if (session_.isEmpty())
        return;
    // Close is sent without waiting for the reply. Clearing session_ lets a later start create a
    // new session, and the destructor relies on this early return when no session exists.
    bus_.asyncCall(QDBusMessage::createMethodCall(kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                                  QStringLiteral("Close")));
    session_.clear();
}

QString PortalShortcuts::shortcutOf(const QDBusMessage &signal) const
{
    const QVariantList args = signal.arguments();
    // A signal with fewer than two arguments, or carrying another session's handle, yields an
    // empty id, which the two handlers below do not re-emit.
    if (args.size() < 2 || args[0].value<QDBusObjectPath>().path() != session_)
        return {}; // another session's
    return args[1].toString();
}

void PortalShortcuts::onActivated(const QDBusMessage &signal)
{
    if (const QString id = shortcutOf(signal); !id.isEmpty())
        Q_EMIT activated(id);
}

void PortalShortcuts::onDeactivated(const QDBusMessage &signal)
{
    if (const QString id = shortcutOf(signal); !id.isEmpty())
        Q_EMIT deactivated(id);
}
