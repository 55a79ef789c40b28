/*
 * Works out whether a dictation can be served with the chosen engines and keeps a cause, a card
 * text and a notice for the interface. situation() gathers settings, keys, refusals and the last
 * local answer into a plain struct, and cause() and standIn() decide from that struct alone.
 * update() turns the result into texts and emits changed only when one of them differs. refresh()
 * runs on every tracked change. When the outcome depends on a local speech server, it starts a
 * background probe through CloudFirst, asked again by the again_ timer while no answer has come in
 * time.
 */
#include "engines/EngineReadiness.h"
#include "audio/LocalRecogniser.h"

#include "engines/CloudFirst.h"
#include "engines/KeyRefusals.h"
#include "engines/LocalSpeech.h"
#include "engines/Net.h"
#include "engines/Services.h"
#include "model/AppSettings.h"
#include "model/KeyStore.h"

#include <QPointer>

#include <algorithm>

EngineReadiness::EngineReadiness(OmbryAI::Access access, QObject *parent) : QObject(parent), access_(std::move(access))
{
    // Without a key store nothing is connected and refresh() never does anything, so the cause
    // stays None and the object always reads ready.
    if (!access_.keys)
        return;
    again_.setSingleShot(true);
    again_.setTimerType(Qt::PreciseTimer); // not before the late answer is stale
    connect(&again_, &QTimer::timeout, this, &EngineReadiness::refresh);
    connect(access_.keys, &KeyStore::keysChanged, this, &EngineReadiness::refresh);
    if (access_.settings) {
        connect(access_.settings, &AppSettings::transcriptionEngineChanged, this, &EngineReadiness::refresh);
        connect(access_.settings, &AppSettings::localSpeechModelChanged, this, &EngineReadiness::refresh);
    }
    // A model downloaded, deleted or replaced.
    connect(LocalRecogniser::shared(), &LocalRecogniser::modelChanged, this, &EngineReadiness::refresh);
    // A key refused by its service, or accepted again.
    connect(KeyRefusals::shared(), &KeyRefusals::changed, this, &EngineReadiness::refresh);
    refresh();
}

QCoro::Task<std::optional<bool>> EngineReadiness::onDeviceSpeech()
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
        co_await Net::send(request, "GET", QByteArray(),
                           Net::Timeouts{.total = kProbeSeconds, .idle = kProbeSeconds, .scaled = false});
        co_return true;
    } catch (const NetworkError &error) {
        // A server slow to answer on a busy machine is not said to be down.
        if (error.reason() == NetworkError::Reason::TimedOut)
            co_return std::nullopt;
        // Any other NetworkError reason counts as no server; exceptions of other types reach the
        // caller.
        co_return false;
    }
}

std::optional<bool> EngineReadiness::onDeviceSpeechKnown()
{
    return CloudFirst::lastAnswer(CloudFirst::Local::Speech);
}

EngineReadiness::Cause EngineReadiness::cause(const Situation &s)
{
    // noOnDevice is true only for a known false and standsIn only for a known true, so an unknown
    // answer counts as neither.
    const bool noOnDevice = s.onDeviceSpeech == std::optional<bool>(false);
    // Without the cloud only a recogniser known to answer can stand in.
    const bool standsIn = s.onDeviceSpeech == std::optional<bool>(true);
    switch (s.transcription) {
    case TranscriptionEngine::Local:
        if (!noOnDevice)
            return Cause::None;
        // Example: with Local chosen, a server set and a last answer of false, this gives
        // SpeechServer; with an unknown answer the same situation gave None above.
        return s.speechServer ? Cause::SpeechServer : Cause::SpeechModel;
    case TranscriptionEngine::Deepgram:
        // The press asks for the key before anything else.
        if (!s.deepgramKey)
            return Cause::DeepgramKey;
        // A refused Deepgram key blocks only when the on-device recogniser is not known to answer;
        // when it is known to answer, the cause is None and standIn() reports the refusal instead.
        return s.deepgramRefused && !standsIn ? Cause::DeepgramRefused : Cause::None;
    case TranscriptionEngine::Gemini:
        // Without any cloud route, Gemini needs the on-device recogniser known to answer;
        // otherwise the cause names the missing OpenRouter key.
        if (!s.cloud && !standsIn)
            return Cause::OpenRouterKey;
        return s.openRouterRefused && !standsIn ? Cause::OpenRouterRefused : Cause::None;
    }
    return Cause::None;
}

EngineReadiness::Cause EngineReadiness::standIn(const Situation &s)
{
    if (cause(s) != Cause::None)
        return Cause::None;
    // Reached only when cause() is None, so a refusal here means the on-device recogniser is
    // standing in.
    if (s.transcription == TranscriptionEngine::Deepgram && s.deepgramRefused)
        return Cause::DeepgramRefused;
    // With no cloud route, the recogniser stands in for a missing key rather than a refused one,
    // so no notice is given.
    if (s.transcription == TranscriptionEngine::Gemini && s.cloud && s.openRouterRefused)
        return Cause::OpenRouterRefused;
    return Cause::None;
}

QString EngineReadiness::noticeText(Cause standIn)
{
    const QString refused = cardText(standIn);
    // Example: DeepgramRefused gives "Clé Deepgram refusée : transcription sur cet ordinateur",
    // and None gives "".
    return refused.isEmpty() ? refused : refused + QStringLiteral(" : transcription sur cet ordinateur");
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
    case Cause::OpenRouterRefused:
        return QStringLiteral("Clé OpenRouter refusée");
    case Cause::DeepgramRefused:
        return QStringLiteral("Clé Deepgram refusée");
    }
    return {};
}

QString EngineReadiness::pressText(Cause cause, const QString &model)
{
    switch (cause) {
    case Cause::None:
        return {};
    case Cause::OpenRouterKey:
        // Built from EngineError so the press says exactly what a dictation failing on that key
        // would throw.
        return EngineError::missingKey(QStringLiteral("OpenRouter")).description();
    case Cause::DeepgramKey:
        return EngineError::missingKey(QStringLiteral("Deepgram")).description();
    case Cause::SpeechModel:
        return LocalSpeech::modelMissingText(model);
    case Cause::SpeechServer:
        return QStringLiteral("Reconnaissance locale injoignable");
    case Cause::OpenRouterRefused:
    case Cause::DeepgramRefused:
        // As a dictation without a fallback says it.
        return cardText(cause);
    }
    return {};
}

EngineReadiness::Situation EngineReadiness::situation(const OmbryAI::Access &access)
{
    Situation s;
    if (access.settings)
        s.transcription = access.settings->transcriptionEngine();
    s.cloud = CloudFirst::cloudPossible(access);
    const std::optional<QString> deepgram = access.keys ? access.keys->key(APIService::Deepgram) : std::nullopt;
    s.deepgramKey = deepgram.has_value();
    s.deepgramRefused = deepgram && KeyRefusals::shared()->isRefused(APIService::Deepgram, *deepgram);
    // A refusal of the OpenRouter key is looked up only when the user's own key is in use.
    if (const std::optional<QString> own = OmbryAI::usesOwnKey(access) ? OmbryAI::openRouterKey(access) : std::nullopt)
        s.openRouterRefused = KeyRefusals::shared()->isRefused(APIService::OpenRouter, *own);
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
    // The cloud serves while it has a key that it has not refused.
    if ((s.transcription == TranscriptionEngine::Gemini && s.cloud && !s.openRouterRefused)
        || (s.transcription == TranscriptionEngine::Deepgram && (!s.deepgramKey || !s.deepgramRefused)))
        return;
    // The QPointer lets the probe find out, after its await, whether this object was destroyed in
    // the meantime.
    QPointer<EngineReadiness> self(this);
    auto probe = [](QPointer<EngineReadiness> that) -> QCoro::Task<void> {
        QCoro::Task<bool> asked = CloudFirst::localAnswers(CloudFirst::Local::Speech);
        co_await std::move(asked);
        if (!that)
            co_return;
        that->update();
        // No answer in time: asked again once that is stale, not left unknown.
        if (!CloudFirst::lastAnswer(CloudFirst::Local::Speech) && !that->again_.isActive())
            that->again_.start(std::max(CloudFirst::askAgainInMs(CloudFirst::Local::Speech), 1));
    };
    // The task is started and left to run. The empty handlers drop its result and any exception,
    // so a failed probe only leaves the kept answer as it was.
    probe(self).then([] {}, [](const std::exception &) {});
}

void EngineReadiness::recheck()
{
    if (!access_.keys)
        return;
    // Forgetting the kept answer makes the next check ask the server instead of reusing an old
    // result.
    CloudFirst::forgetLocal(CloudFirst::Local::Speech);
    refresh();
}

void EngineReadiness::update()
{
    const Situation s = situation(access_);
    const Cause now = cause(s);
    const QString text = cardText(now, s.speechModel);
    const QString notice = noticeText(standIn(s));
    // changed is emitted only when the cause or either text differs, so repeated refreshes that
    // find nothing new stay silent.
    if (now == cause_ && text == text_ && notice == notice_)
        return;
    cause_ = now;
    text_ = text;
    notice_ = notice;
    Q_EMIT changed();
}
