/*
 * Sends chat requests either to OpenRouter with the user's own key or to the hosted service
 * without one, and checks a key against OpenRouter. usesOwnKey() picks the route from the stored
 * key, the own-key setting and whether a hosted service is configured. chat() then posts the body
 * through Net::send and returns the raw body on status 200, or throws an EngineError. Direct
 * replies also carry usage, and Spending::record() hands their cost to the Store on the
 * application's thread.
 */
#include "engines/OmbryAI.h"
#include "engines/KeyRefusals.h"

#include "engines/EngineError.h"
#include "engines/Net.h"
#include "engines/Services.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"
#include "model/Store.h"
#include "model/TextUtil.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

// The key goes into an Authorization header, so only visible ASCII passes: a space, a control
// character or any non-ASCII letter refuses it. An empty key passes here and is refused by the
// callers.
bool fitsInHeader(const QString &key)
{
    for (const QChar c : key) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// A chat reply carries at most kMaxAnswerCharacters of text, escaped.
constexpr qint64 kMaxReplyBytes = qint64(2) << 20;

QByteArray compact(const QJsonObject &body)
{
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

namespace OmbryAI {

std::optional<QString> openRouterKey(const Access &access)
{
    // A missing key store, no stored key, a key blank after trimming or one unfit for a header all
    // give nullopt.
    if (!access.keys)
        return std::nullopt;
    // The file's text is used as stored: it may carry blanks or a line break.
    const std::optional<QString> stored = access.keys->key(APIService::OpenRouter);
    if (!stored)
        return std::nullopt;
    const QString key = TextUtil::trimmed(*stored);
    if (key.isEmpty() || !fitsInHeader(key))
        return std::nullopt;
    return key;
}

bool usesOwnKey(const Access &access)
{
    if (!openRouterKey(access))
        return false;
    // The own key is used when the settings ask for it, or when there is no hosted service to fall
    // back on.
    return (access.settings && access.settings->ownKeyMode()) || !Services::hosted();
}

// The caller's time-out is the longest silence: a model sends nothing while it
// writes its answer, which may take longer than 30 s on a long audio. The whole
// call has Net's total of that (a reply that trickles in ends too).
QCoro::Task<QByteArray> chat(Access access, QJsonObject body, double timeout, QString label)
{
    const std::optional<QString> key = usesOwnKey(access) ? openRouterKey(access) : std::nullopt;
    if (key) {
        // Asks OpenRouter to report usage, so the reply carries the cost that record() reads.
        body.insert(QStringLiteral("usage"), QJsonObject{{QStringLiteral("include"), true}});
        QNetworkRequest request = Net::request(
            Services::appending(Services::openRouter(), QStringLiteral("/api/v1/chat/completions")));
        request.setRawHeader("Authorization", "Bearer " + key->toLatin1());
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("X-Title", "Ombry Voice");
        const Net::Reply reply =
            co_await Net::send(request, "POST", compact(body), Net::Timeouts{0, timeout, kMaxReplyBytes}, access.stop);
        if (reply.status == 200) {
            Spending::record(reply.body, access.store);
            co_return reply.body;
        }
        throw EngineError::http(label, reply.status, utf8OrEmpty(reply.body));
    }

    const std::optional<QUrl> hosted = Services::hosted();
    if (!hosted)
        throw EngineError::missingKey(QStringLiteral("OpenRouter"));
    // The hosted service gets the body without the usage request, whatever the caller put in.
    body.remove(QStringLiteral("usage"));
    QNetworkRequest request = Net::request(Services::appending(*hosted, QStringLiteral("api/voice")));
    request.setRawHeader("Content-Type", "application/json");
    const Net::Reply reply =
        co_await Net::send(request, "POST", compact(body), Net::Timeouts{0, timeout + 5, kMaxReplyBytes}, access.stop);
    if (reply.status == 200)
        co_return reply.body;
    // The message is taken only from a string "error" field; any other body gives an empty one.
    const QJsonValue error = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("error"));
    throw EngineError::http(QStringLiteral("Ombry"), reply.status, error.isString() ? error.toString() : QString());
}

QCoro::Task<KeyCheck> checkKey(QString key)
{
    const QString trimmed = TextUtil::trimmed(key);
    if (trimmed.isEmpty() || !fitsInHeader(trimmed))
        co_return KeyCheck{KeyVerdict::Refused, QStringLiteral("Clé refusée")};
    QNetworkRequest request = Net::request(Services::appending(Services::openRouter(), QStringLiteral("/api/v1/key")));
    request.setRawHeader("Authorization", "Bearer " + trimmed.toLatin1());
    request.setRawHeader("X-Title", "Ombry Voice");
    try {
        // A transport failure lands in the catch below and is reported as unreachable; every HTTP
        // status gives a verdict.
        const Net::Reply reply = co_await Net::send(request, "GET", QByteArray(), Net::Timeouts{15, 15});
        if (reply.status == 200) {
            KeyRefusals::shared()->accepted(APIService::OpenRouter, trimmed);
            co_return KeyCheck{KeyVerdict::Valid, QStringLiteral("Clé valide")};
        }
        // Only 401 and 403 mark the key refused; other statuses, such as 429 or 500, neither
        // accept nor refuse it.
        if (reply.status == 401 || reply.status == 403) {
            KeyRefusals::shared()->refused(APIService::OpenRouter, trimmed);
            co_return KeyCheck{KeyVerdict::Refused, QStringLiteral("Clé refusée")};
        }
        co_return KeyCheck{KeyVerdict::Failed, QStringLiteral("OpenRouter : erreur ") + QString::number(reply.status)};
    } catch (const NetworkError &) {
    }
    co_return KeyCheck{KeyVerdict::Unreachable, QStringLiteral("Service injoignable")};
}

} // namespace OmbryAI

namespace Spending {

std::optional<double> cost(const QByteArray &reply)
{
    // nullopt when the body is not a JSON object or has no usage object, or when its cost is
    // missing, not a number, zero or negative.
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue usage = doc.object().value(QStringLiteral("usage"));
    if (!usage.isObject())
        return std::nullopt;
    const QJsonValue amount = usage.toObject().value(QStringLiteral("cost"));
    if (!amount.isDouble() || !(amount.toDouble() > 0))
        return std::nullopt;
    return amount.toDouble();
}

void record(const QByteArray &reply, QPointer<Store> store)
{
    const std::optional<double> amount = cost(reply);
    if (!amount || !QCoreApplication::instance())
        return;
    const double value = *amount;
    // Queued onto the application object's thread, so the Store is only touched there; the
    // QPointer drops the cost if the store is gone by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [store, value] {
            if (store)
                store->addCost(value);
        },
        Qt::QueuedConnection);
}

} // namespace Spending
