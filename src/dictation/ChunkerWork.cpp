/*
 * Holds the chunker's cut and its per-piece work. cut() copies the recorder's PCM since the last
 * cut once the stretch reaches kMinimumChunk bytes, then starts a task for it. handle() checks a
 * piece for speech, trims it and applies gain. It then has Gemini transcribe it, applies the
 * store's corrections, and either rewrites through OpenRouter or, for short texts, cleans up
 * locally. A failure gives nullopt; a piece without usable speech gives two empty texts, so only
 * real failures spoil finish().
 */
#include "dictation/Chunker.h"

#include "audio/AudioRecorder.h"
#include "dictation/ProcessingRoad.h"
#include "engines/CloudFirst.h"
#include "engines/EngineError.h"
#include "engines/GeminiSpeech.h"
#include "engines/Hallucination.h"
#include "engines/Net.h"
#include "engines/OpenRouter.h"
#include "model/AppSettings.h"
#include "core/Log.h"
#include "model/Store.h"
#include "model/TextUtil.h"

void Chunker::cut(qsizetype at, AudioRecorder &recorder)
{
    // With lastCut_ = 0, a pause at 80,000 bytes is ignored, while one at 100,000 cuts [0,
    // 100000). A skipped pause leaves lastCut_ where it was.
    if (at - lastCut_ < kMinimumChunk)
        return;
    // Copied under the recorder's lock while capture goes on.
    QByteArray piece = recorder.pcm(lastCut_, at);
    // Moved before the task starts, so the next piece begins exactly where this one ended.
    lastCut_ = at;
    start(std::move(piece));
}

Chunker::Work Chunker::work(DictationData data)
{
    // The data is captured by value, and each piece gets its own copy to change.
    return [data](QByteArray pcm, QString tone, Cancelled cancelled) {
        return handle(data, std::move(pcm), std::move(tone), std::move(cancelled));
    };
}

QCoro::Task<Chunker::Result> Chunker::handle(DictationData data, QByteArray pcm, QString tone, Cancelled cancelled)
{
    const int peak = AudioRecorder::peakMagnitude(pcm);
    // Quiet pieces count as "no speech", not as failures, so they never make finish() give up.
    if (peak < 1501)
        co_return ChunkText{};
    if (AudioRecorder::speechSeconds(pcm) <= 0.4)
        co_return ChunkText{};
    // Silence is trimmed before the gain, but the gain decision uses the untrimmed peak. A peak of
    // 5,000 is normalized; one of 15,000 is left as is.
    QByteArray trimmed = AudioRecorder::trimSilence(pcm);
    // The gain follows the untrimmed piece's peak: min(20000 / peak, 8).
    if (peak < 12000)
        trimmed = AudioRecorder::normalize(trimmed, peak);
    const QByteArray wav = AudioRecorder::wav(trimmed);

    // All pieces share one Stop, so cancel() aborts this piece's requests along with the others.
    data.stop = cancelled->requests;
    const OmbryAI::Access access = data.access();
    const QString language = promptName(data.settings->language());
    const QStringList words = data.store->words();
    QString raw;
    try {
        // Checked before the request so a cancelled dictation starts none, and again after so a
        // late answer is not used.
        if (cancelled->load())
            throw Road::Cancelled();
        QCoro::Task<QString> transcription = GeminiSpeech::transcribe(access, wav, language, words);
        raw = co_await std::move(transcription);
        if (cancelled->load())
            throw Road::Cancelled();
    } catch (const std::exception &error) {
        Log::write(QStringLiteral("morceau: ") + describe(error));
        // A model that left the piece unanswered is not waited on again for the
        // whole recording while an on-device recogniser can stand in.
        CloudFirst::noteCloudFailure(QStringLiteral("Gemini"), error);
        co_return std::nullopt;
    }

    const QString corrected = data.store->applyCorrections(raw);
    // Text that corrections leave blank is treated as no speech.
    if (TextUtil::trimmed(corrected).isEmpty())
        co_return ChunkText{};
    // Under four words, for example "oui merci", there is no rewrite request, only the basic
    // clean-up.
    if (TextUtil::wordCount(corrected) < 4)
        co_return ChunkText{raw, OpenRouter::basicCleanup(corrected)};

    // The tone is this chunker's own, handed to the prompt directly.
    const QString system = OpenRouter::instructions(language, words, data.settings->punctuation(), tone);
    try {
        const QString model = data.settings->openRouterModel();
        QCoro::Task<QString> rewriting = OpenRouter::complete(access, system, corrected, model);
        QString answer = co_await std::move(rewriting);
        const QString rewritten = Road::checkedRewrite(corrected, std::move(answer), QStringLiteral("Reformulation"));
        if (cancelled->load())
            throw Road::Cancelled();
        // raw keeps the untouched transcript; only the clean text passes through the rewrite and
        // Hallucination::clean.
        co_return ChunkText{raw, Hallucination::clean(rewritten)};
    } catch (const std::exception &error) {
        Log::write(QStringLiteral("morceau: ") + describe(error));
        co_return std::nullopt;
    }
}
