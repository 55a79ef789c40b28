/*
 * Sends a system prompt and a user text to a local chat-completions server and returns its trimmed
 * answer, or, given a JSON schema, the parsed and cleaned object. Every request first probes the
 * server's model list with a half-second bound. An empty probe becomes the unavailable() error,
 * which isUnavailable() recognises only by matching its service, status and body exactly.
 */
#include "engines/LocalRewrite.h"

#include "engines/EngineError.h"
#include "engines/Net.h"
#include "engines/Services.h"
#include "model/ServiceText.h"
#include "model/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kService = QStringLiteral("Modèle local");
const QString kUnavailable = QStringLiteral("non disponible sur cet ordinateur (serveur local requis)");

// A generation on the local machine may take long and sends nothing meanwhile.
constexpr Net::Timeouts kGeneration{180, 180};
// Half a second for each bound, so a server that is not running delays the caller only briefly.
constexpr Net::Timeouts kProbe{0.5, 0.5};

// The model to use, or "" when the server does not answer in time or lists none.
QCoro::Task<QString> probe()
{
    QNetworkRequest request = Net::request(Services::appending(Services::localLanguageModel(), QStringLiteral("models")));
    try {
        const Net::Reply reply = co_await Net::send(request, "GET", QByteArray(), kProbe);
        // Any status but 200, even from a server that is up, counts as having no model.
        if (reply.status != 200)
            co_return QString();
        // A configured model name wins over the list, but only once the server has answered 200.
        const QString chosen = Services::localLanguageModelName();
        if (!chosen.isEmpty())
            co_return chosen;
        const QJsonArray models = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("data")).toArray();
        // Only the first listed id is used, e.g. {"data":[{"id":"a"},{"id":"b"}]} gives "a"; an
        // empty or missing list gives the empty string.
        co_return models.isEmpty() ? QString() : models.first().toObject().value(QStringLiteral("id")).toString();
    } catch (const NetworkError &) {
        // Network failures, the probe's timeout among them, become the empty answer instead of an
        // exception, so respond() reports them as unavailable().
        co_return QString();
    }
}

QCoro::Task<QString> respond(QString system, QString text, QJsonObject responseFormat)
{
    const QString model = co_await probe();
    if (model.isEmpty())
        throw LocalRewrite::unavailable();

    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
                    QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), text}}}},
        {QStringLiteral("stream"), false},
    };
    // Only runStructured() passes a format; plain runs send no response_format key at all.
    if (!responseFormat.isEmpty())
        body.insert(QStringLiteral("response_format"), responseFormat);

    QNetworkRequest request =
        Net::request(Services::appending(Services::localLanguageModel(), QStringLiteral("chat/completions")));
    request.setRawHeader("Content-Type", "application/json");
    const Net::Reply reply =
        co_await Net::send(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), kGeneration);
    if (reply.status != 200)
        throw EngineError::http(kService, reply.status, utf8OrEmpty(reply.body));

    const QJsonArray choices = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("choices")).toArray();
    // at(0) on an empty or missing choices array gives an undefined value, so content is not a
    // string and the reply becomes a DecodingError.
    const QJsonValue content = choices.at(0).toObject().value(QStringLiteral("message")).toObject().value(
        QStringLiteral("content"));
    if (!content.isString())
        throw DecodingError(kService);
    co_return TextUtil::trimmed(serviceText(content.toString(), kService));
}

} // namespace

namespace LocalRewrite {

EngineError unavailable()
{
    // Status 0 together with this fixed body is the mark that isUnavailable() tests, so the two
    // functions must stay in step.
    return EngineError::http(kService, 0, kUnavailable);
}

bool isUnavailable(const EngineError &error)
{
    return error.kind() == EngineError::Kind::Http && error.service() == kService && error.status() == 0
        && error.body() == kUnavailable;
}

QCoro::Task<bool> isAvailable()
{
    const QString model = co_await probe();
    co_return !model.isEmpty();
}

QCoro::Task<QString> run(QString system, QString text)
{
    co_return co_await respond(std::move(system), std::move(text), QJsonObject());
}

QCoro::Task<QJsonObject> runStructured(QString system, QString text, QString name, QJsonObject schema)
{
    // The schema goes in strict mode under the caller's name, and the reply's text must then parse
    // as a JSON object or the call throws DecodingError.
    const QJsonObject format{
        {QStringLiteral("type"), QStringLiteral("json_schema")},
        {QStringLiteral("json_schema"),
         QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("strict"), true}, {QStringLiteral("schema"), schema}}},
    };
    const QString answer = co_await respond(std::move(system), std::move(text), format);
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toUtf8());
    if (!doc.isObject())
        throw DecodingError(kService);
    co_return ServiceText::cleaned(doc.object()).toObject();
}

} // namespace LocalRewrite
