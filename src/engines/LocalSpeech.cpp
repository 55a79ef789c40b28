/*
 * Transcribes a WAV recording on this machine. When the chosen model's file is on disk, the shared
 * embedded recogniser runs it. Otherwise, and only when the server address variable is set, the
 * audio is posted as multipart form data to that server. Before posting, the server's model list
 * is requested with a half-second bound, and the first id is remembered per address in a static
 * table, which is reused when a later listing times out. unavailable() picks its wording by
 * whether a server is configured.
 */
#include "engines/LocalSpeech.h"

#include "audio/LocalRecogniser.h"
#include "audio/SpeechModels.h"
#include "core/Installed.h"
#include "model/AppSettings.h"

#include "engines/Net.h"
#include "engines/Services.h"
#include "model/TextUtil.h"

#include <QHash>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace {

const QString kService = QStringLiteral("Reconnaissance locale");

QHttpPart textPart(const QByteArray &name, const QString &value)
{
    QHttpPart part;
    // Each form field is a part whose Content-Disposition carries its name, e.g. form-data;
    // name="model".
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray(QByteArray("form-data; name=\"") + name + '"'));
    part.setBody(value.toUtf8());
    return part;
}

// The first model id of an OpenAI-style list ({"data": [{"id": …}]}).
QString firstModel(const QByteArray &reply)
{
    const QJsonArray data = QJsonDocument::fromJson(reply).object().value(QStringLiteral("data")).toArray();
    return data.isEmpty() ? QString() : data.first().toObject().value(QStringLiteral("id")).toString();
}

} // namespace

namespace LocalSpeech {

bool serverSet()
{
    // Only a non-empty value counts: a variable that is set but empty is the same as no server.
    return !qEnvironmentVariableIsEmpty("OMBRY_LOCAL_ASR_URL");
}

QString modelMissingText(const QString &id)
{
    const SpeechModels::Model &model = SpeechModels::find(id);
    return QStringLiteral("Modèle ") + model.name + QStringLiteral(" non téléchargé (") + SpeechModels::sizeText(model.bytes)
        + QStringLiteral(") : Réglages › Dictée › Moteur");
}

Unavailable unavailable()
{
    // With a server configured, the failure is about reaching it, and its address is shown;
    // otherwise it is about the model file that is missing.
    if (serverSet())
        return Unavailable(QStringLiteral("Reconnaissance locale injoignable (") + Services::localSpeech().toString()
                           + QLatin1Char(')'));
    const AppSettings *settings = Installed<AppSettings>::current();
    return Unavailable(modelMissingText(settings ? settings->localSpeechModel() : QString()));
}

bool isUnavailable(const std::exception &error)
{
    // Matches by type, so any thrown Unavailable counts, whatever its text.
    return dynamic_cast<const Unavailable *>(&error) != nullptr;
}

QStringList hintWords(const QStringList &words)
{
    QStringList kept;
    // Blank words are dropped and the others keep their own spacing, e.g. {" ombre ", "  ",
    // "Paris"} gives {" ombre ", "Paris"}.
    for (const QString &word : words) {
        if (!TextUtil::trimmedBlanks(word).isEmpty())
            kept << word;
    }
    return kept;
}

bool availableWithoutDownload()
{
    // Tests only for a model path or a server address; nothing is checked over the network.
    return !LocalRecogniser::shared()->modelPath().isEmpty() || serverSet();
}

namespace {

QCoro::Task<QString> embedded(QString path, QByteArray wav, QString language, QStringList contextualWords,
                              QUuid owner)
{
    // The recogniser takes raw samples, so an unreadable WAV is a decoding error before any work
    // starts.
    const std::optional<QByteArray> pcm = LocalRecogniser::pcmOfWav(wav);
    if (!pcm)
        throw DecodingError(kService);
    LocalRecogniser::Request request;
    request.language = language;
    request.words = hintWords(contextualWords);
    request.owner = owner;
    try {
        QCoro::Task<QString> heard = LocalRecogniser::shared()->transcribe(path, *pcm, request);
        const QString text = co_await std::move(heard);
        co_return TextUtil::trimmed(serviceText(text, kService));
    } catch (const LocalRecogniser::Failure &failure) {
        // A cancelled pass is rethrown as the same cancellation that the server path raises, so
        // callers handle both alike. Other failures become an HTTP-kind error with status 0 and
        // the failure's text.
        if (failure.kind == LocalRecogniser::Failure::Kind::Cancelled)
            throw NetworkError(NetworkError::Reason::Cancelled);
        throw EngineError::http(kService, 0, QString::fromUtf8(failure.what()));
    }
}

} // namespace

QCoro::Task<QString> transcribe(QByteArray wav, QString language, QStringList contextualWords, QUuid owner,
                                std::shared_ptr<Net::Stop> stop)
{
    // A model on disk wins even when a server address is also set.
    const QString path = LocalRecogniser::shared()->modelPath();
    if (!path.isEmpty()) {
        QCoro::Task<QString> heard = embedded(path, wav, language, contextualWords, owner);
        co_return co_await std::move(heard);
    }
    if (!serverSet())
        throw unavailable();
    const QUrl base = Services::localSpeech();
    // Any answer to the model list, even an error status, means a server is there.
    // A late one only says the machine is busy: the audio goes anyway, with the
    // model the server listed last time, and the request's own bound decides.
    static QHash<QString, QString> listed; // the first model each address listed
    // Keyed by the address text, so a changed URL starts with no remembered model.
    const QString key = base.toString();
    QString first = listed.value(key);
    try {
        const Net::Reply models = co_await Net::send(Net::request(Services::appending(base, QStringLiteral("models"))),
                                                     "GET", {}, Net::Timeouts{.total = 0.5, .idle = 0.5, .scaled = false},
                                                     stop);
        // A non-200 listing still proves a server is there, but it clears the remembered model for
        // this address.
        first = models.status == 200 ? firstModel(models.body) : QString();
        listed.insert(key, first);
    } catch (const NetworkError &error) {
        // Cancellation passes through unchanged. A timeout falls through with the remembered
        // model. Any other failure, such as a refused connection, is unavailable().
        if (error.reason() == NetworkError::Reason::Cancelled)
            throw;
        if (error.reason() != NetworkError::Reason::TimedOut)
            throw unavailable();
    }
    // The model is chosen in order: the environment variable, then the first listed model, then
    // whisper-1.
    QString model = qEnvironmentVariable("OMBRY_LOCAL_ASR_MODEL");
    if (model.isEmpty())
        model = first;
    if (model.isEmpty())
        model = QStringLiteral("whisper-1");

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("audio/wav"));
    // Each upload gets a fresh random file name; only its .wav suffix and the audio/wav type tell
    // the server the format.
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray(QByteArray("form-data; name=\"file\"; filename=\"murel-")
                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() + ".wav\""));
    file.setBody(wav);
    multiPart->append(file);
    multiPart->append(textPart("model", model));
    multiPart->append(textPart("language", language));
    multiPart->append(textPart("response_format", QStringLiteral("json")));
    const QStringList hint = hintWords(contextualWords);
    // Hint words are sent as one comma-separated prompt, e.g. {"Ombry", "Paris"} gives "Ombry,
    // Paris"; with no words, no prompt field is sent.
    if (!hint.isEmpty())
        multiPart->append(textPart("prompt", hint.join(QStringLiteral(", "))));

    const Net::Reply reply = co_await Net::send(
        Net::request(Services::appending(base, QStringLiteral("audio/transcriptions"))), multiPart,
        Net::Timeouts{60, 30}, std::move(stop));
    if (reply.status != 200)
        throw EngineError::http(kService, reply.status, utf8OrEmpty(reply.body));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &error);
    if (error.error != QJsonParseError::NoError) {
        // A server that answers in plain text despite the asked format.
        co_return TextUtil::trimmed(serviceText(utf8OrEmpty(reply.body), kService));
    }
    const QJsonValue text = doc.object().value(QStringLiteral("text"));
    // Valid JSON without a string text field, a top-level array included, is a decoding error.
    if (!text.isString())
        throw DecodingError(kService);
    co_return TextUtil::trimmed(serviceText(text.toString(), kService));
}

} // namespace LocalSpeech
