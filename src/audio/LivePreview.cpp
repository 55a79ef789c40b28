#include "audio/LivePreview.h"

#include "audio/AudioRecorder.h"
#include "audio/LocalRecogniser.h"
#include "model/TextUtil.h"

#include <QByteArray>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QCoro/QCoroTimer>

#include <atomic>
#include <optional>
#include <utility>
#include <chrono>

namespace {

constexpr qsizetype kBytesPerSecond = 32000;
// The first pass once this much is heard (a word or two: the first words come
// soon); then one whenever this much more is.
constexpr qsizetype kFirstPass = kBytesPerSecond * 6 / 10;
constexpr qsizetype kNextPass = kBytesPerSecond / 2;
// A window is closed (its text kept, its audio dropped) once a pass covered this
// much and ended in a pause, or in any case past the longer length: the time of
// a pass follows its audio's length, and the text must keep up with the voice.
constexpr qsizetype kWindowAtPause = kBytesPerSecond * 3;
constexpr qsizetype kWindow = kBytesPerSecond * 6;
// Following the final texts of a dictation's pieces, the window is theirs to
// close; past this length (their passes fell behind) the preview closes it.
constexpr qsizetype kPiecesWindow = kBytesPerSecond * 10;
constexpr qsizetype kPause = kBytesPerSecond * 3 / 10;
// Quieter than this, nobody speaks yet: no pass (it would hear words in the hiss).
constexpr int kSpeechPeak = 1500;
constexpr std::chrono::milliseconds kPoll(100);

} // namespace

struct LivePreview::Session
{
    QString language;
    // Set on the main thread only.
    bool stopped = false;
    QString committed;
    QString shown;
    bool followsPieces = false;
    // The wait of the session's loop, while it runs.
    QPointer<QTimer> poll;

    QMutex lock; // guards the fields below, written by the capture thread
    QByteArray window;
    qint64 fed = 0;
    LocalRecogniser::Abort abort;
    // Counts cut(): a text heard before a cut belongs to the segment before.
    quint64 segment = 0;
    // A final text up to a capture byte, not yet taken in.
    std::optional<std::pair<qint64, QString>> known;
};

namespace {

QCoro::Task<> run(std::shared_ptr<LivePreview::Session> s, LivePreview *owner)
{
    LocalRecogniser *recogniser = LocalRecogniser::shared();
    const QString path = recogniser->modelPath();
    if (path.isEmpty())
        co_return;
    // The model is loading while the user starts speaking.
    recogniser->preload(path);
    qsizetype passed = 0; // bytes of the window that the last pass covered
    QString last;         // that pass's text
    quint64 segment = 0;  // the segment the window belongs to
    QTimer poll;
    poll.setSingleShot(true);
    s->poll = &poll;
    while (!s->stopped) {
        poll.start(kPoll);
        co_await poll;
        if (s->stopped)
            break;
        QByteArray window;
        LocalRecogniser::Abort abort = std::make_shared<std::atomic_bool>(false);
        {
            QMutexLocker locker(&s->lock);
            if (s->segment != segment) {
                segment = s->segment;
                s->committed.clear();
                s->shown.clear();
                passed = 0;
                last.clear();
            }
            if (s->known) {
                const auto [end, text] = *std::exchange(s->known, std::nullopt);
                const qint64 windowAt = s->fed - s->window.size();
                // Behind the window (the preview closed windows of its own
                // past it), the final text would drop words already shown.
                if (windowAt <= end) {
                    s->window.remove(0, qsizetype(qMin<qint64>(end - windowAt, s->window.size())));
                    s->committed = text;
                    passed = 0;
                    last.clear();
                }
            }
            const bool pause = !s->followsPieces && passed >= kWindowAtPause
                && AudioRecorder::peakMagnitude(s->window.mid(passed - kPause, kPause)) < kSpeechPeak;
            if (passed > 0 && (s->window.size() > (s->followsPieces ? kPiecesWindow : kWindow) || pause)) {
                s->committed = TextUtil::spaced({s->committed, last});
                s->window.remove(0, passed);
                passed = 0;
                last.clear();
            }
            const qsizetype size = s->window.size();
            if (size < (passed == 0 && s->committed.isEmpty() ? kFirstPass : passed + kNextPass))
                continue;
            // A piece's pass is at work: the preview's would wait behind it
            // and then cover audio whose final text is on its way.
            if (recogniser->transcriptions() > 0)
                continue;
            window = s->window;
            s->abort = abort;
        }
        if (AudioRecorder::peakMagnitude(window) < kSpeechPeak) {
            passed = window.size();
            continue;
        }
        LocalRecogniser::Request request;
        request.language = s->language;
        request.preview = true;
        request.abort = abort;
        QString text;
        try {
            QCoro::Task<QString> pass = recogniser->transcribe(path, window, request);
            text = co_await std::move(pass);
        } catch (const LocalRecogniser::Failure &failure) {
            if (failure.kind == LocalRecogniser::Failure::Kind::BadModel)
                co_return;
            continue;
        }
        if (s->stopped)
            break;
        {
            // Heard before a cut: that segment's line is made already.
            QMutexLocker locker(&s->lock);
            if (s->segment != segment)
                continue;
        }
        passed = window.size();
        last = text;
        const QString full = TextUtil::spaced({s->committed, last});
        if (full != s->shown && !full.isEmpty()) {
            s->shown = full;
            owner->onText(full);
        }
    }
}

} // namespace

LivePreview::LivePreview() = default;

LivePreview::~LivePreview() { stop(); }

void LivePreview::start(const QString &language, bool, bool)
{
    stop();
    auto session = std::make_shared<Session>();
    session->language = language;
    {
        // feed() reads session_ under no lock of ours: swap it in whole.
        std::atomic_store(&session_, session);
    }
    run(session, this).then([] {}, [](const std::exception &) {});
}

void LivePreview::feed(QByteArrayView pcm)
{
    const std::shared_ptr<Session> session = std::atomic_load(&session_);
    if (!session)
        return;
    QMutexLocker locker(&session->lock);
    session->window.append(pcm.data(), pcm.size());
    session->fed += pcm.size();
}

void LivePreview::followPieces()
{
    if (const std::shared_ptr<Session> session = std::atomic_load(&session_))
        session->followsPieces = true;
}

void LivePreview::commit(qint64 end, const QString &text)
{
    const std::shared_ptr<Session> session = std::atomic_load(&session_);
    if (!session)
        return;
    {
        QMutexLocker locker(&session->lock);
        session->known = std::make_pair(end, text);
        // The pass under way covers audio that now has its final text: the
        // recogniser goes on to the next one.
        if (session->abort)
            session->abort->store(true);
    }
    // Shown at once: the piece's pass kept the preview waiting.
    if (!text.isEmpty() && text != session->shown) {
        session->shown = text;
        onText(text);
    }
}

void LivePreview::cut()
{
    const std::shared_ptr<Session> session = std::atomic_load(&session_);
    if (!session)
        return;
    QMutexLocker locker(&session->lock);
    session->window.clear();
    session->known.reset();
    ++session->segment;
    if (session->abort)
        session->abort->store(true);
}

bool LivePreview::waiting() const
{
    const std::shared_ptr<Session> session = std::atomic_load(&session_);
    return session && session->poll && session->poll->isActive();
}

void LivePreview::lookNow()
{
    const std::shared_ptr<Session> session = std::atomic_load(&session_);
    if (session && session->poll && session->poll->isActive())
        session->poll->start(0);
}

void LivePreview::stop()
{
    const std::shared_ptr<Session> session = std::atomic_exchange(&session_, std::shared_ptr<Session>());
    if (!session)
        return;
    session->stopped = true;
    QMutexLocker locker(&session->lock);
    if (session->abort)
        session->abort->store(true);
    session->window.clear();
}
