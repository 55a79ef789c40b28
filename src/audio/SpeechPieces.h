#pragma once

#include "audio/LocalRecogniser.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

// A dictation transcribed on this computer while it is spoken: the audio heard
// so far is cut into pieces at pauses and each closed piece goes to the
// recogniser with a final pass's settings, so that at the release only the audio
// after the last piece is left to do.
//
// Offsets are bytes of the capture (16 kHz mono s16le) from its first block.
// Main thread; its work resumes there.
class SpeechPieces
{
public:
    // Where the audio after the last cut, `pcm`, closes into a piece, or none
    // yet. At the first pause once it holds a few seconds of which some are
    // speech; past a longer length at the quietest moment of its last second,
    // unless that moment is loud speech too.
    static std::optional<qsizetype> cutPoint(QByteArrayView pcm);

    // Bytes [from, min(to, captured)) of the capture so far (any thread).
    using Slice = std::function<QByteArray(qint64 from, qint64 to)>;

    // `request` gives the language and the dictionary words; `model` is the
    // file every pass runs (the chosen one, on disk).
    SpeechPieces(QString model, LocalRecogniser::Request request, Slice slice);
    ~SpeechPieces();
    SpeechPieces(const SpeechPieces &) = delete;
    SpeechPieces &operator=(const SpeechPieces &) = delete;

    // Each piece's text once its pass ends: the capture byte where the piece
    // ends and the text of all pieces up to there.
    std::function<void(qint64 end, const QString &text)> onPiece;

    // Listens until finish() or cancel().
    void start();
    // Stops every pass of this dictation at once; finish() then says cancelled.
    void cancel();
    // Pieces closed so far.
    int count() const;

    struct Finished
    {
        // The whole recording's text; none when it must be transcribed whole.
        std::optional<QString> text;
        bool cancelled = false;
    };
    // The text of `wav`, the recording made of `captured` (the whole capture),
    // from the pieces that lie in it as they were heard, then the rest of it.
    // Anything amiss (another recording, a failed piece, another model): no text.
    QCoro::Task<Finished> finish(QByteArray wav, QByteArray captured);

    struct State;

private:
    std::shared_ptr<State> state_;
};
