/*
 * Opens a RemoteDesktop portal session for a keyboard and sends key events through it. start sends
 * CreateSession. Each request's Response arrives in onResponse, which moves step_ from Creating to
 * Selecting to Starting to Ready, offering the stored restore token and saving the new one. send
 * queues key steps, each tagged with its call's group number. pump sends the queued steps one at a
 * time while tracking held_ keys, and answered decides what happens after each reply. Any error,
 * refusal or closed session goes through fail, which emits failed.
 */
#include "platform/PortalKeyboard.h"

#include "core/Log.h"
#include "platform/DesktopAnswers.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// The keyboard bit, used both in the requested types and in the granted devices mask.
constexpr uint kKeyboard = 1;
// Until the user withdraws it in the desktop's settings.
constexpr uint kPersistUntilRevoked = 2;

// The session handle may come as an object path or as a plain string.
QString pathOf(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

PortalKeyboard::PortalKeyboard(QDBusConnection bus, TokenStore tokens, QObject *parent)
    : QObject(parent), bus_(std::move(bus)), tokens_(std::move(tokens))
{
}

// Releases any keys still held, last pressed first, and then closes the session; nothing waits for
// a reply.
PortalKeyboard::~PortalKeyboard()
{
    if (!session_.isEmpty())
        for (auto it = held_.crbegin(); it != held_.crend(); ++it) {
            QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                               QStringLiteral("NotifyKeyboardKeycode"));
            call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariantMap() << int(*it) << uint(0);
            bus_.send(call);
        }
    if (!session_.isEmpty())
        bus_.send(QDBusMessage::createMethodCall(kService, session_, kSession, QStringLiteral("Close")));
}

void PortalKeyboard::start()
{
    // Only an idle or failed keyboard starts again; a call while in progress or Ready does
    // nothing.
    if (step_ != Step::Idle && step_ != Step::Failed)
        return;
    if (!bus_.isConnected()) {
        fail(QStringLiteral("pas de bus de session"));
        return;
    }
    step_ = Step::Creating;
    DesktopAnswers::setTyping(DesktopAnswers::Typing::Pending);
    // The request handle gets a "c" suffix so that it differs from the session token.
    const QString token = QStringLiteral("ombry%1").arg(QRandomGenerator::global()->generate());
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), QString(token + QStringLiteral("c")));
    options.insert(QStringLiteral("session_handle_token"), token);
    request(QStringLiteral("CreateSession"), {options}, token + QStringLiteral("c"));
}

// The request path is built from the unique name. For example, ":1.42" becomes "1_42", giving
// ".../request/1_42/<token>". The subscription is made before the call, and any earlier request's
// subscription is dropped.
void PortalKeyboard::request(const QString &method, const QVariantList &arguments, const QString &token)
{
    // The request's path is known before the call, so that a Response sent at
    // once is not missed.
    QString sender = bus_.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    if (!requestPath_.isEmpty())
        bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                        SLOT(onResponse(uint, QVariantMap)));
    requestPath_ = expected;
    bus_.connect(kService, expected, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method, expected] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        // A failed call ends the whole attempt through fail.
        if (reply.isError()) {
            fail(method + QStringLiteral(" refusé (") + reply.error().message() + QStringLiteral(")"));
            return;
        }
        // A busy loop may read the Response before the reply: this request is
        // answered and the next one listens already, so nothing moves.
        if (requestPath_ != expected)
            return;
        // An older portal names its own path for the request.
        const QString path = reply.value().path();
        // When the portal's returned path differs from the expected one, the subscription moves to
        // that path.
        if (path != requestPath_ && !path.isEmpty()) {
            bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                            SLOT(onResponse(uint, QVariantMap)));
            requestPath_ = path;
            bus_.connect(kService, path, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
        }
    });
}

// Response 0 means success, 1 means the user refused, and any other value means the portal ended
// the request.
void PortalKeyboard::onResponse(uint response, const QVariantMap &results)
{
    bus_.disconnect(kService, requestPath_, kRequest, QStringLiteral("Response"), this,
                    SLOT(onResponse(uint, QVariantMap)));
    requestPath_.clear();
    if (response != 0) {
        fail(response == 1 ? QStringLiteral("refusé par l'utilisateur") : QStringLiteral("interrompu par le portail"));
        return;
    }
    // Each follow-up request gets a fresh handle token.
    const QString token = QStringLiteral("ombry%1").arg(QRandomGenerator::global()->generate());
    switch (step_) {
    case Step::Creating: {
        session_ = pathOf(results.value(QStringLiteral("session_handle")));
        if (session_.isEmpty()) {
            fail(QStringLiteral("pas de session"));
            return;
        }
        // If the session is later closed, onClosed runs and the session fails.
        bus_.connect(kService, session_, kSession, QStringLiteral("Closed"), this, SLOT(onClosed(QVariantMap)));
        QVariantMap options;
        options.insert(QStringLiteral("handle_token"), token);
        options.insert(QStringLiteral("types"), QVariant::fromValue(kKeyboard));
        options.insert(QStringLiteral("persist_mode"), QVariant::fromValue(kPersistUntilRevoked));
        // A stored token lets the portal skip its dialog.
        const QString stored = tokens_.load ? tokens_.load() : QString();
        if (!stored.isEmpty())
            options.insert(QStringLiteral("restore_token"), stored);
        step_ = Step::Selecting;
        request(QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(session_)), options}, token);
        return;
    }
    case Step::Selecting: {
        step_ = Step::Starting;
        QVariantMap options;
        options.insert(QStringLiteral("handle_token"), token);
        // The empty string is the parent window identifier.
        request(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(session_)), QString(), options}, token);
        return;
    }
    case Step::Starting: {
        // A token is good for one restore: the new one replaces it.
        const QString restore = results.value(QStringLiteral("restore_token")).toString();
        if (!restore.isEmpty() && tokens_.save)
            tokens_.save(restore);
        // The granted devices bitmask must include the keyboard bit; otherwise the session is of
        // no use.
        if (!(results.value(QStringLiteral("devices")).toUInt() & kKeyboard)) {
            fail(QStringLiteral("clavier non accordé"));
            return;
        }
        step_ = Step::Ready;
        ready_ = true;
        // Without a token the desktop asks again at the next start.
        Log::write(QStringLiteral("frappe: session du portail RemoteDesktop ouverte")
                   + (restore.isEmpty() ? QStringLiteral(", sans jeton : le bureau la redemandera au prochain démarrage")
                                        : QString()));
        DesktopAnswers::setTyping(DesktopAnswers::Typing::Granted, !restore.isEmpty());
        Q_EMIT ready();
        return;
    }
    default:
        return;
    }
}

// The session is cleared first, so pump drops the queue and the destructor sends nothing to a
// closed session.
void PortalKeyboard::onClosed(const QVariantMap &)
{
    session_.clear();
    fail(QStringLiteral("session fermée"));
}

void PortalKeyboard::fail(const QString &why)
{
    // With ready_ false, send refuses new keys until a start succeeds.
    ready_ = false;
    step_ = Step::Failed;
    Log::write(QStringLiteral("frappe: portail RemoteDesktop: ") + why);
    // The fallback route is chosen first, so that what is said next is its.
    Q_EMIT failed(why);
    DesktopAnswers::setTyping(DesktopAnswers::Typing::Refused);
}

bool PortalKeyboard::send(const QList<KeySteps::Step> &steps)
{
    if (!ready_ || steps.isEmpty())
        return false;
    // All steps of one call share a group, so a lost answer can drop the rest of that combination.
    const int group = groups_++;
    for (const KeySteps::Step &step : steps)
        queue_.append({step, group});
    pump();
    return true;
}

void PortalKeyboard::pump()
{
    // Only one call is in flight at a time, which keeps presses and releases in order; the reply
    // handler calls pump again.
    if (inFlight_)
        return;
    if (session_.isEmpty()) {
        // Closed: the desktop lets go of the session's keys itself.
        queue_.clear();
        held_.clear();
        return;
    }
    // Held keys are released at the end of the queue, or before anything else after a lost answer.
    // Because each release is prepended in held_ order, the key pressed last is released first.
    // For example, with Ctrl then Shift held, Shift is released before Ctrl.
    if ((queue_.isEmpty() || releaseFirst_) && !held_.isEmpty()) {
        for (const quint16 code : std::as_const(held_))
            queue_.prepend({{code, false}, -1});
    }
    releaseFirst_ = false;
    if (queue_.isEmpty()) {
        // Emitted only when nothing is queued and no key is held.
        Q_EMIT idle();
        return;
    }
    const Queued next = queue_.takeFirst();
    const KeySteps::Step &step = next.step;
    // A press is recorded as held before its reply, so a lost answer still counts the key as
    // possibly down.
    if (step.down && !held_.contains(step.code))
        held_.append(step.code);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("NotifyKeyboardKeycode"));
    // The state argument is 1 for a press and 0 for a release.
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QVariantMap() << int(step.code) << uint(step.down ? 1 : 0);
    inFlight_ = true;
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeoutMs_), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, next] {
        watcher->deleteLater();
        inFlight_ = false;
        if (watcher->isError())
            Log::write(QStringLiteral("frappe: portail RemoteDesktop: touche %1 %2 sans réponse (%3)")
                           .arg(next.step.code)
                           .arg(next.step.down ? QStringLiteral("enfoncée") : QStringLiteral("relâchée"),
                                watcher->error().message()));
        answered(next, !watcher->isError());
        pump();
    });
}

void PortalKeyboard::answered(const Queued &sent, bool ok)
{
    if (ok) {
        // A confirmed release means the key is up. A confirmed press stays in held_ until its own
        // release is confirmed.
        if (!sent.step.down)
            held_.removeAll(sent.step.code);
        return;
    }
    // One of our own releases lost: the portal no longer answers, it is not
    // tried again.
    if (sent.group < 0) {
        // Group -1 marks releases queued by pump itself, which are not retried.
        held_.removeAll(sent.step.code);
        return;
    }
    // A key whose answer is lost may or may not have reached the desktop: the
    // rest of its combination would land as something else, so it is dropped
    // and every key that may be down is released before the next one.
    while (!queue_.isEmpty() && queue_.first().group == sent.group)
        queue_.removeFirst();
    // Makes the next pump release every held key before it sends another combination.
    releaseFirst_ = true;
}
