#include "engines/EngineReadiness.h"
#include "audio/LocalRecogniser.h"

#include "engines/CloudFirst.h"
#include "engines/LocalSpeech.h"
#include "engines/Net.h"
#include "engines/Services.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"

#include <QPointer>

EngineReadiness::EngineReadiness(OmbryAI::Access access, QObject *parent) : QObject(parent), access_(std::move(access))
{
    if (!access_.keys)
        return;
    connect(access_.keys, &KeyStore::keysChanged, this, &EngineReadiness::refresh);
    if (access_.settings) {
        connect(access_.settings, &AppSettings::transcriptionEngineChanged, this, &EngineReadiness::refresh);
        connect(access_.settings, &AppSettings::localSpeechModelChanged, this, &EngineReadiness::refresh);
    }
    // A model downloaded, deleted or replaced.
    connect(LocalRecogniser::shared(), &LocalRecogniser::modelChanged, this, &EngineReadiness::refresh);
    refresh();
}

QCoro::Task<bool> EngineReadiness::onDeviceSpeech()
{
    // The embedded recogniser answers whenever its model is on disk; a server
    // is asked only when its address is set, and any answer to its model list
    // means it is there.
    if (!LocalRecogniser::shared()->modelPath().isEmpty())
        co_return true;
    if (!LocalSpeech::serverSet())
        co_return false;
    QNetworkRequest request = Net::request(Services::appending(Services::localSpeech(), QStringLiteral("models")));
    try {
        co_await Net::send(request, "GET", QByteArray(), Net::Timeouts{.total = 0.5, .idle = 0.5, .scaled = false});
        co_return true;
    } catch (const NetworkError &) {
        co_return false;
    }
}

std::optional<bool> EngineReadiness::onDeviceSpeechKnown()
{
    return CloudFirst::lastAnswer(CloudFirst::Local::Speech);
}

EngineReadiness::Cause EngineReadiness::cause(const Situation &s)
{
    const bool noOnDevice = s.onDeviceSpeech == std::optional<bool>(false);
    switch (s.transcription) {
    case TranscriptionEngine::Local:
        if (!noOnDevice)
            return Cause::None;
        return s.speechServer ? Cause::SpeechServer : Cause::SpeechModel;
    case TranscriptionEngine::Deepgram:
        // The press asks for the key before anything else.
        return s.deepgramKey ? Cause::None : Cause::DeepgramKey;
    case TranscriptionEngine::Gemini:
        // Without the cloud only a recogniser known to answer can stand in.
        return !s.cloud && s.onDeviceSpeech != std::optional<bool>(true) ? Cause::OpenRouterKey : Cause::None;
    }
    return Cause::None;
}

QString EngineReadiness::cardText(Cause cause, const QString &model)
{
    switch (cause) {
    case Cause::None:
        return {};
    case Cause::OpenRouterKey:
        return QStringLiteral("Clé OpenRouter manquante");
    case Cause::DeepgramKey:
        return QStringLiteral("Clé Deepgram manquante");
    case Cause::SpeechModel:
        return LocalSpeech::modelMissingText(model);
    case Cause::SpeechServer:
        return QStringLiteral("Reconnaissance locale injoignable");
    }
    return {};
}

QString EngineReadiness::pressText(Cause cause, const QString &model)
{
    switch (cause) {
    case Cause::None:
        return {};
    case Cause::OpenRouterKey:
        return EngineError::missingKey(QStringLiteral("OpenRouter")).description();
    case Cause::DeepgramKey:
        return EngineError::missingKey(QStringLiteral("Deepgram")).description();
    case Cause::SpeechModel:
        return LocalSpeech::modelMissingText(model);
    case Cause::SpeechServer:
        return QStringLiteral("Reconnaissance locale injoignable");
    }
    return {};
}

EngineReadiness::Situation EngineReadiness::situation(const OmbryAI::Access &access)
{
    Situation s;
    if (access.settings)
        s.transcription = access.settings->transcriptionEngine();
    s.cloud = CloudFirst::cloudPossible(access);
    s.deepgramKey = access.keys && access.keys->key(APIService::Deepgram).has_value();
    s.onDeviceSpeech = onDeviceSpeechKnown();
    s.speechServer = LocalSpeech::serverSet();
    s.speechModel = access.settings ? access.settings->localSpeechModel() : QString();
    return s;
}

void EngineReadiness::refresh()
{
    if (!access_.keys)
        return;
    update();
    const Situation s = situation(access_);
    // Only a server needs asking, and only where its answer decides.
    if (!s.speechServer || !LocalRecogniser::shared()->modelPath().isEmpty())
        return;
    if (s.transcription != TranscriptionEngine::Local && (s.cloud || s.transcription == TranscriptionEngine::Deepgram))
        return;
    QPointer<EngineReadiness> self(this);
    auto probe = [](QPointer<EngineReadiness> that) -> QCoro::Task<void> {
        QCoro::Task<bool> asked = CloudFirst::localAnswers(CloudFirst::Local::Speech);
        co_await std::move(asked);
        if (that)
            that->update();
    };
    probe(self).then([] {}, [](const std::exception &) {});
}

void EngineReadiness::recheck()
{
    if (!access_.keys)
        return;
    CloudFirst::forgetLocal(CloudFirst::Local::Speech);
    refresh();
}

void EngineReadiness::update()
{
    const Situation s = situation(access_);
    const Cause now = cause(s);
    const QString text = cardText(now, s.speechModel);
    if (now == cause_ && text == text_)
        return;
    cause_ = now;
    text_ = text;
    Q_EMIT changed();
}
