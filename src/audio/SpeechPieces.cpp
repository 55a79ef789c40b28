#include "audio/SpeechPieces.h"

#include "audio/AudioRecorder.h"
#include "core/Log.h"
#include "model/TextUtil.h"

#include <QStringList>
#include <QtEndian>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr qsizetype kBytesPerSecond = 32000;
constexpr qsizetype kBlock = 640; // 20 ms
// A piece closes at a pause once it holds this much; past the longer length
// wherever its last second is quietest. A pass's time follows its audio's
// length: the piece in flight at the release is what the user waits for, and
// the live preview waits for each piece's pass.
constexpr qsizetype kShortest = kBytesPerSecond * 3;
constexpr qsizetype kLongest = kBytesPerSecond * 4;
constexpr int kPauseBlocks = 15; // 0.3 s
// Block loudness (RMS): a piece without a block this loud holds no speech; a
// block at most a tenth of the loudest (or this floor) is a pause; one at least
// this share of the loudest is speech that is never cut.
constexpr double kSpeech = 300;
constexpr double kQuietFloor = 150;
constexpr double kLoudShare = 0.3;
// The preview shows nothing new while a piece's pass runs: it starts as soon
// as the pause that closes it is heard.
constexpr std::chrono::milliseconds kPoll(100);

std::vector<double> blockLoudness(QByteArrayView pcm)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.data());
    const qsizetype samples = kBlock / 2;
    std::vector<double> out(size_t(pcm.size() / kBlock));
    for (size_t b = 0; b < out.size(); ++b) {
        double sum = 0;
        for (qsizetype i = 0; i < samples; ++i) {
            const double v = qFromLittleEndian(s[qsizetype(b) * samples + i]);
            sum += v * v;
        }
        out[b] = std::sqrt(sum / double(samples));
    }
    return out;
}

} // namespace

std::optional<qsizetype> SpeechPieces::cutPoint(QByteArrayView pcm)
{
    if (pcm.size() < kShortest)
        return std::nullopt;
    const std::vector<double> loudness = blockLoudness(pcm);
    double loudest = 0;
    for (double l : loudness)
        loudest = std::max(loudest, l);
    if (loudest < kSpeech)
        return std::nullopt;
    const double quiet = std::max(kQuietFloor, loudest / 10);
    // The first pause after speech that leaves the piece long enough, cut a
    // little after its start: should the recording end in it, the piece still
    // ends before the silence that the recording's trimming drops.
    bool spoke = false;
    int run = 0;
    for (size_t b = 0; b < loudness.size(); ++b) {
        if (loudness[b] > quiet) {
            spoke = true;
            run = 0;
            continue;
        }
        if (++run < kPauseBlocks || !spoke)
            continue;
        const qsizetype at = (qsizetype(b) + 1 - run + kPauseBlocks / 2) * kBlock;
        if (at >= kShortest)
            return at;
    }
    if (pcm.size() < kLongest)
        return std::nullopt;
    const size_t last = loudness.size();
    const size_t from = last - std::min<size_t>(last, kBytesPerSecond / kBlock);
    size_t quietest = from;
    for (size_t b = from; b < last; ++b)
        if (loudness[b] < loudness[quietest])
            quietest = b;
    if (loudness[quietest] >= loudest * kLoudShare)
        return std::nullopt;
    return qsizetype(quietest) * kBlock + kBlock / 2;
}

struct SpeechPieces::State
{
    QString model;
    LocalRecogniser::Request request;
    Slice slice;
    std::function<void(qint64, const QString &)> onPiece;
    LocalRecogniser::Abort abort = std::make_shared<std::atomic_bool>(false);
    bool stopped = false;
    // Where the recording's trimmed WAV starts, once speech was heard.
    std::optional<qint64> start;
    qint64 cut = 0;
    int peak = 0; // of everything heard so far

    struct Piece
    {
        qint64 from = 0;
        qint64 to = 0;
        QByteArray raw; // as captured
        int peak = 0;   // the capture's peak when it was cut: its gain
        std::optional<QString> text;
        bool done = false;
    };
    std::vector<std::shared_ptr<Piece>> pieces;
    // The pass under way; holds this state until it is awaited or dropped.
    std::optional<QCoro::Task<>> pass;

    QStringList texts() const
    {
        QStringList out;
        for (const auto &p : pieces)
            out << p->text.value_or(QString());
        return out;
    }
};

namespace {

using State = SpeechPieces::State;

QCoro::Task<> pass(std::shared_ptr<State> s, std::shared_ptr<State::Piece> piece, QString previous)
{
    LocalRecogniser::Request request = s->request;
    request.previous = std::move(previous);
    request.preview = false;
    request.abort = s->abort;
    try {
        // At the gain the recording's WAV gets, as far as its peak is known.
        QCoro::Task<QString> heard =
            LocalRecogniser::shared()->transcribe(s->model, AudioRecorder::normalize(piece->raw, piece->peak), request);
        piece->text = co_await std::move(heard);
    } catch (const std::exception &) {
        // A piece without text: the recording is transcribed whole at the release.
    }
    piece->done = true;
    if (piece->text && !s->stopped && s->onPiece)
        s->onPiece(piece->to, TextUtil::spaced(s->texts()));
}

QCoro::Task<> listen(std::shared_ptr<State> s)
{
    // The model is loading while the user starts speaking.
    LocalRecogniser::shared()->preload(s->model);
    constexpr qint64 kAll = std::numeric_limits<qint64>::max();
    while (!s->stopped) {
        co_await QCoro::sleepFor(kPoll);
        if (s->stopped)
            break;
        if (s->pass && s->pieces.back()->done)
            s->pass.reset();
        if (s->pass)
            continue;
        if (!s->pieces.empty() && !s->pieces.back()->text)
            break; // the release transcribes the whole recording anyway
        if (!s->start) {
            s->start = AudioRecorder::trimmedStart(s->slice(0, kAll));
            if (!s->start)
                continue;
            s->cut = *s->start;
        }
        QByteArray open = s->slice(s->cut, kAll);
        const std::optional<qsizetype> at = SpeechPieces::cutPoint(open);
        if (!at)
            continue;
        s->peak = std::max(s->peak, AudioRecorder::peakMagnitude(open));
        auto piece = std::make_shared<State::Piece>();
        piece->from = s->cut;
        piece->to = s->cut + *at;
        piece->raw = open.left(*at);
        piece->peak = s->peak;
        const QString previous = s->pieces.empty() ? QString() : s->pieces.back()->text.value_or(QString());
        s->cut = piece->to;
        s->pieces.push_back(piece);
        s->pass = pass(s, piece, previous);
    }
}

} // namespace

SpeechPieces::SpeechPieces(QString model, LocalRecogniser::Request request, Slice slice)
    : state_(std::make_shared<State>())
{
    state_->model = std::move(model);
    state_->request = std::move(request);
    state_->slice = std::move(slice);
}

SpeechPieces::~SpeechPieces()
{
    state_->stopped = true;
    // A pass still running ends on its own; one that ended is let go with its state.
    state_->pass.reset();
}

void SpeechPieces::start()
{
    state_->onPiece = onPiece;
    listen(state_).then([] {}, [](const std::exception &) {});
}

void SpeechPieces::cancel()
{
    state_->stopped = true;
    state_->abort->store(true);
}

int SpeechPieces::count() const { return int(state_->pieces.size()); }

QCoro::Task<SpeechPieces::Finished> SpeechPieces::finish(QByteArray wav, QByteArray captured)
{
    const std::shared_ptr<State> s = state_;
    s->stopped = true;
    if (s->pass) {
        QCoro::Task<> running = std::move(*s->pass);
        s->pass.reset();
        co_await std::move(running);
    }
    if (s->abort->load())
        co_return Finished{std::nullopt, true};
    const auto whole = [](const QString &why) {
        Log::write(QStringLiteral("transcription par morceaux écartée (") + why + QStringLiteral("), enregistrement entier"));
        return Finished{};
    };
    if (s->pieces.empty())
        co_return Finished{};
    for (const auto &p : s->pieces)
        if (!p->text)
            co_return whole(QStringLiteral("morceau sans texte"));
    if (LocalRecogniser::shared()->modelPath() != s->model)
        co_return whole(QStringLiteral("autre modèle"));
    const std::optional<QByteArray> pcm = LocalRecogniser::pcmOfWav(wav);
    if (!pcm)
        co_return whole(QStringLiteral("enregistrement illisible"));
    // The WAV is the capture trimmed of its silent ends, at the gain of its peak.
    const auto [from, size] = AudioRecorder::trimmedSpan(captured);
    const int peak = AudioRecorder::peakMagnitude(captured);
    if (from != s->pieces.front()->from || size != pcm->size())
        co_return whole(QStringLiteral("autre enregistrement"));
    qint64 end = from;
    QStringList texts;
    int used = 0;
    for (const auto &p : s->pieces) {
        // Past the recording's end (it ended in the pause of this piece): the
        // piece is done again with the rest.
        if (p->to > from + size)
            break;
        const QByteArrayView there = QByteArrayView(*pcm).sliced(p->from - from, p->to - p->from);
        if (there != QByteArrayView(AudioRecorder::normalize(p->raw, peak)))
            co_return whole(QStringLiteral("autre enregistrement"));
        texts << *p->text;
        end = p->to;
        ++used;
    }
    if (end == from)
        co_return Finished{};
    const QByteArray rest = pcm->mid(end - from);
    // What trimming left after the last piece may be a breath of silence.
    if (AudioRecorder::speechSeconds(rest) > 0) {
        LocalRecogniser::Request request = s->request;
        request.previous = texts.last();
        request.abort = s->abort;
        try {
            QCoro::Task<QString> heard = LocalRecogniser::shared()->transcribe(s->model, rest, request);
            texts << co_await std::move(heard);
        } catch (const LocalRecogniser::Failure &failure) {
            if (failure.kind == LocalRecogniser::Failure::Kind::Cancelled)
                co_return Finished{std::nullopt, true};
            co_return whole(QString::fromUtf8(failure.what()));
        }
    }
    Log::write(QStringLiteral("transcription: ")
               + TextUtil::counted(used, QStringLiteral("morceau"), QStringLiteral("morceaux"))
               + QStringLiteral(" pendant la dictée, %1 s à la fin")
                     .arg(QString::number(double(rest.size()) / kBytesPerSecond, 'f', 1)));
    co_return Finished{TextUtil::spaced(texts), false};
}
