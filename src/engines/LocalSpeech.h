#pragma once

#include "engines/EngineError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QCoroTask>

#include <memory>

namespace Net {
class Stop;
}

// On-device transcription: the embedded recogniser when the chosen model is on
// disk; otherwise a local OpenAI-compatible transcription server on loopback,
// only when its address is set (OMBRY_LOCAL_ASR_URL, model OMBRY_LOCAL_ASR_MODEL
// or the first the server lists). It is the fallback after the cloud, so a
// server that refuses the connection fails at once; one that does not list its
// models within 500 ms is sent the audio all the same.
// Nothing here ever downloads a model.
namespace LocalSpeech {

// Transcript of a WAV recording in `language` (a locale code such as "fr"), with
// `contextualWords` as a hint; trimmed, possibly empty. Throws unavailable() when
// there is neither a model on disk nor an answering server, EngineError for a
// refused request or an unreadable model, NetworkError, DecodingError. `owner`
// (a dictation's id) names the recogniser's pass as that dictation's. Main thread.
QCoro::Task<QString> transcribe(QByteArray wav, QString language, QStringList contextualWords, QUuid owner = {},
                                std::shared_ptr<Net::Stop> stop = {});

// Whether transcribe() has something to run without a download: the chosen
// model on disk, or a server address set. Cheap; main thread.
bool availableWithoutDownload();

// Nothing to transcribe with: the chosen model is not on disk and no server is
// set ("Modèle Small non téléchargé (466 Mo) : Réglages › Dictée › Moteur"), or
// the server set does not answer ("Reconnaissance locale injoignable (…)").
class Unavailable : public EngineFailure
{
public:
    explicit Unavailable(const QString &text) { text_ = text; setText(text); }
    QString description() const override { return text_; }

private:
    QString text_;
};
Unavailable unavailable();
bool isUnavailable(const std::exception &error);

// Whether a transcription server is the on-device engine (OMBRY_LOCAL_ASR_URL set).
bool serverSet();
// What the user is told when model `id` is not on disk: its size, and where to
// get it.
QString modelMissingText(const QString &id);

// The words passed as the hint: those with text besides blanks, untrimmed.
QStringList hintWords(const QStringList &words);

} // namespace LocalSpeech
