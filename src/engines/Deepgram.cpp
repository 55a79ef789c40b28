/*
 * Sends a WAV recording to the Deepgram listen endpoint and returns its transcript. transcribe
 * checks the stored key, builds the URL with query() and posts the audio with a token header. On a
 * 200 reply, transcriptOf checks the whole JSON shape and takes the first channel's first
 * alternative. That text then passes through serviceText for its length cap and cleaning.
 */
#include "engines/Deepgram.h"

#include "engines/EngineError.h"
#include "engines/Net.h"
#include "engines/Services.h"
#include "model/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

const QString kService = QStringLiteral("Deepgram");

QString encoded(const QString &value)
{
    // Everything but letters, digits, "-._~" and ":" is escaped, "+" included: a
    // bare "+" would reach the service as a space.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, ":"));
}

// A key that can go into a header as it is.
bool usableInHeader(const QString &key)
{
    // Only printable ASCII without space (0x21 to 0x7e) is accepted, so a key with an inner space,
    // a control character or a non-Latin letter counts as missing rather than going into a header.
    for (const QChar c : key) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    // An empty key fails here too, including a stored key made only of spaces, since the caller
    // trims it first.
    return !key.isEmpty();
}

// "results"."channels"[0]."alternatives"[0]."transcript", every level required.
QString transcriptOf(const QByteArray &reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    const QJsonValue results = doc.object().value(QStringLiteral("results"));
    const QJsonValue channels = results.toObject().value(QStringLiteral("channels"));
    // The shape is checked before any value is used, so a reply that is not JSON, or that lacks
    // results or channels, fails as unreadable instead of giving an empty transcript.
    if (!doc.isObject() || !results.isObject() || !channels.isArray())
        throw DecodingError(kService);
    const QJsonArray list = channels.toArray();
    // Every channel and every alternative is checked, not only the first one read below.
    for (const QJsonValue &channel : list) {
        const QJsonValue alternatives = channel.toObject().value(QStringLiteral("alternatives"));
        if (!channel.isObject() || !alternatives.isArray())
            throw DecodingError(kService);
        for (const QJsonValue &alternative : alternatives.toArray()) {
            if (!alternative.isObject() || !alternative.toObject().value(QStringLiteral("transcript")).isString())
                throw DecodingError(kService);
        }
    }
    // An empty channel list, or a first channel with no alternatives, is a valid reply with
    // nothing heard and gives an empty transcript.
    if (list.isEmpty())
        return {};
    const QJsonArray first = list.first().toObject().value(QStringLiteral("alternatives")).toArray();
    if (first.isEmpty())
        return {};
    return first.first().toObject().value(QStringLiteral("transcript")).toString();
}

} // namespace

namespace Deepgram {

QString query(const QString &model, const QString &language, const QStringList &keyterms)
{
    QStringList items{
        QStringLiteral("model=") + encoded(model),
        QStringLiteral("language=") + encoded(language),
        QStringLiteral("punctuate=true"),
        QStringLiteral("smart_format=true"),
    };
    // nova-3 models take each term as keyterm; other models get keywords with ":2" appended, the
    // colon left unescaped by encoded(). For "C++" this gives keyterm=C%2B%2B, or
    // keywords=C%2B%2B:2.
    const bool nova3 = model.startsWith(QLatin1String("nova-3"));
    for (const QString &term : keyterms) {
        const QString trimmed = TextUtil::trimmedSpaces(term);
        if (trimmed.isEmpty())
            continue;
        items << (nova3 ? QStringLiteral("keyterm=") + encoded(trimmed)
                        : QStringLiteral("keywords=") + encoded(trimmed + QStringLiteral(":2")));
    }
    return items.join(QLatin1Char('&'));
}

QCoro::Task<QString> transcribe(QByteArray wav, QString model, QString language, QStringList keyterms,
                                std::optional<QString> storedKey, std::shared_ptr<Net::Stop> stop)
{
    const QString key = storedKey ? TextUtil::trimmed(*storedKey) : QString();
    if (!usableInHeader(key))
        throw EngineError::missingKey(kService);

    QUrl url = Services::appending(Services::deepgram(), QStringLiteral("/v1/listen"));
    url.setQuery(query(model, language, keyterms), QUrl::StrictMode);
    QNetworkRequest request = Net::request(url);
    request.setRawHeader("Authorization", "Token " + key.toLatin1());
    request.setRawHeader("Content-Type", "audio/wav");
    const Net::Reply reply = co_await Net::send(request, "POST", wav, Net::Timeouts{0, 30}, std::move(stop));
    // Any status other than 200 becomes an EngineError carrying the status and the body decoded as
    // UTF-8, or an empty body when it is not valid UTF-8.
    if (reply.status != 200)
        throw EngineError::http(kService, reply.status, utf8OrEmpty(reply.body));
    co_return serviceText(transcriptOf(reply.body), kService);
}

} // namespace Deepgram
