/*
 * Turns the sound one application (or the whole computer) plays into subtitle lines. Capture
 * handlers push float samples into the queue's mixer, which gives out fixed blocks either as they
 * arrive or paced by the clock. Each block feeds the live preview and the segmenter, and each
 * segment the segmenter cuts becomes a WAV posted to the main thread, where a line is appended and
 * sent for transcription and translation. Four tokens keep stale work out of a run: checking_ for
 * a start waiting on the sound server, run_ for the current run, acceptRun_ for whose buffers the
 * handlers take, and linesGen_ for which lines a segment belongs to.
 */
#include "calls/CallTranslator.h"

#include "audio/AudioRecorder.h"
#include "audio/LivePreview.h"
#include "calls/CallApps.h"
#include "calls/CallAudioQueue.h"
#include "calls/CallSegmenter.h"
#include "engines/EngineError.h"
#include "model/Defaults.h"
#include "model/TextUtil.h"
#include "core/Log.h"

#include <QPointer>

#include <cmath>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

const QString kCallAppKey = u"callApp"_s;

} // namespace

// --- lines -------------------------------------------------------------------

int CallLinesModel::rowCount(const QModelIndex &parent) const
{
    // The model is flat: a valid parent has no children.
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant CallLinesModel::data(const QModelIndex &index, int role) const
{
    // A stale index past the end yields an empty variant rather than reading out of range.
    if (!index.isValid() || index.row() >= lines_.size())
        return {};
    const Line &line = lines_.at(index.row());
    switch (role) {
    case IdRole: return line.id;
    case EnRole: return line.en;
    case FrRole: return line.fr;
    case DoneRole: return line.done;
    default: return {};
    }
}

QHash<int, QByteArray> CallLinesModel::roleNames() const
{
    // These are the names QML delegates use to read each role.
    return {{IdRole, "lineId"}, {EnRole, "en"}, {FrRole, "fr"}, {DoneRole, "done"}};
}

// Linear search by id; -1 when the line is gone, either removed for an empty transcript or cleared
// by a new start, and callers must check for it.
int CallLinesModel::rowOf(qint64 id) const
{
    for (int i = 0; i < lines_.size(); ++i) {
        if (lines_.at(i).id == id)
            return i;
    }
    return -1;
}

void CallLinesModel::append(const Line &line)
{
    beginInsertRows({}, int(lines_.size()), int(lines_.size()));
    lines_.append(line);
    endInsertRows();
}

void CallLinesModel::update(int row, const Line &line)
{
    // Out-of-range rows, including a -1 from rowOf, are ignored, and an identical line emits no
    // dataChanged.
    if (row < 0 || row >= lines_.size() || lines_.at(row) == line)
        return;
    lines_[row] = line;
    Q_EMIT dataChanged(index(row), index(row));
}

void CallLinesModel::removeAt(int row)
{
    if (row < 0 || row >= lines_.size())
        return;
    beginRemoveRows({}, row, row);
    lines_.removeAt(row);
    endRemoveRows();
}

void CallLinesModel::clear()
{
    if (lines_.isEmpty())
        return;
    // An empty list returns early because it would give the invalid range 0..-1.
    beginRemoveRows({}, 0, int(lines_.size()) - 1);
    lines_.clear();
    endRemoveRows();
}

// --- caption texts -----------------------------------------------------------

CaptionTexts CaptionTexts::of(const QList<CallLinesModel::Line> &lines, const std::optional<QString> &error,
                              bool running, bool showEnglish)
{
    // A line counts as shown once it has French text, whatever its done flag. The pointers are
    // only valid while lines is unchanged, which holds for this call.
    QList<const CallLinesModel::Line *> done;
    for (const CallLinesModel::Line &line : lines) {
        if (!line.fr.isEmpty())
            done.append(&line);
    }
    CaptionTexts texts;
    // Example: French texts "A", "", "B", "C" give done = A, B, C, so previous is "B" and main is
    // "C".
    if (done.size() >= 2)
        texts.previous = done.at(done.size() - 2)->fr;
    // With nothing translated, an error takes precedence over the listening or stopped text.
    if (!done.isEmpty())
        texts.main = done.last()->fr;
    else if (error)
        texts.main = *error;
    else
        texts.main = running ? u"J'écoute…"_s : u"Sous-titres arrêtés"_s;
    // The English shown is that of the same latest translated line as main.
    if (showEnglish && !done.isEmpty())
        texts.english = done.last()->en;
    return texts;
}

// --- translator --------------------------------------------------------------

CallTranslator::CallTranslator(CallServices services, QObject *parent)
    : QObject(parent)
    , services_(std::move(services))
    , queue_(std::make_unique<CallAudioQueue>())
    , segmenter_(std::make_unique<CallSegmenter>())
    , preview_(std::make_unique<LivePreview>())
{
    // Without a defaults store no target is restored, and setTargetBundleID stores nothing.
    if (services_.defaults) {
        // Read through the table: a choice stored by an earlier version names
        // the same application under its Linux identity.
        if (const auto stored = services_.defaults->string(kCallAppKey))
            target_ = CallApps::current(*stored);
    }
}

CallTranslator::~CallTranslator()
{
    // Zeroing the token first makes capture handlers that still fire drop their buffers while the
    // capture is stopped.
    acceptRun_.store(0);
    if (capture_)
        capture_->stop();
    capture_.reset();
    // The queue thread ends before the segmenter it uses goes.
    queue_.reset();
}

void CallTranslator::setRunning(bool running)
{
    // The setters emit only on a real change, so bindings are not re-evaluated needlessly.
    if (running_ == running)
        return;
    running_ = running;
    Q_EMIT runningChanged();
}

void CallTranslator::setLive(const QString &live)
{
    if (live_ == live)
        return;
    live_ = live;
    Q_EMIT liveChanged();
}

void CallTranslator::setError(const std::optional<QString> &error)
{
    if (error_ == error)
        return;
    error_ = error;
    Q_EMIT errorChanged();
}

void CallTranslator::setTargetBundleID(const std::optional<QString> &id)
{
    // Stored at every assignment, also an unchanged one.
    if (services_.defaults) {
        // No target is stored as the key's absence, not as an empty string.
        if (id)
            services_.defaults->set(kCallAppKey, *id);
        else
            services_.defaults->remove(kCallAppKey);
    }
    if (target_ == id)
        return;
    target_ = id;
    Q_EMIT targetBundleIDChanged();
}

void CallTranslator::setTargetBundleIdText(const QString &id)
{
    // An empty string from QML means no target, that is, the whole computer.
    setTargetBundleID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

std::optional<QString> CallTranslator::targetName() const
{
    if (!target_)
        return std::nullopt;
    // Name order: the running application's non-empty name, then the CallApps table, then the
    // identifier's last dotted part, e.g. "org.example.Talk" gives "Talk".
    if (services_.runningName) {
        if (const auto name = services_.runningName(*target_); name && !name->isEmpty())
            return name;
    }
    return CallApps::name(*target_).value_or(target_->section(QLatin1Char('.'), -1));
}

QString CallTranslator::targetLabel() const
{
    return targetName().value_or(u"Tout l'ordinateur"_s);
}

int CallTranslator::capturedStreams() const
{
    // Zero when no capture exists, between runs or after a failed set-up.
    return capture_ ? capture_->streams() : 0;
}

QString CallTranslator::context(const QList<CallLinesModel::Line> &lines)
{
    QStringList texts;
    // Only the last kContextLines lines are looked at: with 6 lines, indices 2 to 5. Lines whose
    // English is blank are skipped, so "Hi", "  ", "there" gives "Hi there".
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - kContextLines); i < lines.size(); ++i) {
        if (!lines.at(i).en.trimmed().isEmpty())
            texts << lines.at(i).en;
    }
    return texts.join(QLatin1Char(' '));
}

QString CallTranslator::setupMessage(const std::exception &error)
{
    // HTTP-kind engine errors show their body with its first letter raised. Other engine errors
    // show their description, and any other exception gets the generic prefix.
    if (const auto *engine = dynamic_cast<const EngineError *>(&error)) {
        if (engine->kind() == EngineError::Kind::Http) {
            QString body = engine->body();
            if (!body.isEmpty())
                body[0] = body.at(0).toUpper();
            return body;
        }
        return engine->description();
    }
    return u"Impossible d'écouter le son de l'appel : "_s + describe(error);
}

void CallTranslator::toggle()
{
    // A start still waiting on the sound server counts as running, so toggling cancels it.
    if (running_ || checking_ != 0)
        stop();
    else
        start();
}

void CallTranslator::start()
{
    if (running_ || checking_ != 0)
        return;
    // Each start gets a fresh check token. stop zeroes checking_, so begin sees the mismatch after
    // its await and returns.
    const quint64 check = ++checks_;
    checking_ = check;
    QPointer<CallTranslator> self(this);
    // A failing begin frees checking_ only if no later start or stop has replaced it.
    begin(check).then([] {}, [self, check](const std::exception &e) {
        Log::write(u"appel: "_s + describe(e));
        if (self && self->checking_ == check)
            self->checking_ = 0;
    });
}

QCoro::Task<void> CallTranslator::begin(quint64 check)
{
    QPointer<CallTranslator> self(this);
    // Without a soundAvailable service, the start goes ahead without asking.
    if (services_.soundAvailable) {
        QCoro::Task<bool> asking = services_.soundAvailable();
        const bool sound = co_await std::move(asking);
        // Stopped, or gone, while the server was asked.
        if (!self || checking_ != check)
            co_return;
        if (!sound) {
            checking_ = 0;
            setError(u"Le son de l'ordinateur est inaccessible : vérifie que PulseAudio ou PipeWire fonctionne, puis relance."_s);
            Q_EMIT windowRequested();
            co_return;
        }
    }
    checking_ = 0;
    // A capture left from an earlier run never feeds this one.
    releaseCapture();
    // Bumping linesGen_ makes sendSegment drop segments cut for an earlier run's lines.
    lines_.clear();
    ++linesGen_;
    setLive(QString());
    setError(std::nullopt);
    const quint64 run = ++run_;
    // The segmenter is reset on the queue thread, the only one that touches it.
    queue_->mixer().clear();
    queue_->post([this] { segmenter_->reset(); });
    setRunning(true);
    Q_EMIT windowRequested();
    // Preview text reaches live_ only while the translator exists.
    preview_->onText = [self](const QString &text) {
        if (self)
            self->setLive(text);
    };
    preview_->start(u"en-GB"_s, true, true);
    // Set-up failures that escape setUp are only logged, since setUp reports its own errors
    // itself.
    setUp(run).then([] {}, [self](const std::exception &e) {
        Log::write(u"appel: "_s + describe(e));
    });
}

QCoro::Task<void> CallTranslator::setUp(quint64 run)
{
    QPointer<CallTranslator> self(this);
    // resolveTarget replaces the whole target, and may also be given no identifier, for the whole
    // computer.
    CaptureTarget target;
    target.bundleId = target_;
    if (services_.resolveTarget)
        target = services_.resolveTarget(target_);
    const std::optional<QString> name = targetName();
    std::shared_ptr<AppAudioCapture> capture(services_.makeCapture());
    // Kept before start is awaited, so a stop during set-up can stop and release this capture.
    capture_ = capture;
    // The token is set before start, so the first buffers are already taken.
    acceptRun_.store(run);
    // Blocks carry the line generation and mixer epoch read at set-up. A start's clearing then
    // tells this run's sound from the next one's.
    const quint64 gen = linesGen_.load();
    const quint64 epoch = queue_->mixer().epoch();

    AppAudioCapture::Handlers handlers;
    CallAudioQueue *queue = queue_.get();
    const bool paced = services_.paced;
    handlers.samples = [this, queue, run, paced, gen, epoch](quint32 stream, const float *samples, int count) {
        // Buffers from a run that was released or replaced are dropped, checked through the atomic
        // token.
        if (acceptRun_.load() != run)
            return;
        queue->mixer().push(stream, samples, count);
        // Unpaced sound is drained right after each push, on the caller's thread. Paced sound is
        // drained by the queue's pacing.
        if (!paced)
            queue->drain([this, gen](const float *block, int n) { onBlock(block, n, gen); }, epoch);
    };
    handlers.ended = [queue, run, this](quint32 stream) {
        if (acceptRun_.load() == run)
            queue->mixer().end(stream);
    };
    handlers.stopped = [self, run](QString description) {
        if (self)
            self->captureStopped(run, description);
    };
    // Paced capture caps the mixer at kMaxQueued, while unpaced sound is in effect never capped.
    queue_->mixer().setMaxQueued(paced ? CallMixer::kMaxQueued : INT_MAX);
    if (paced)
        queue_->startPacing([this, gen](const float *block, int n) { onBlock(block, n, gen); }, epoch);

    std::optional<QString> failure;
    std::optional<QString> logged;
    try {
        auto task = capture->start(target, handlers);
        co_await std::move(task);
    } catch (const TargetAbsent &) {
        // A missing target becomes an HTTP-kind error, so setupMessage shows its body with a
        // capital, e.g. "Ouvre l'appli d'abord, puis démarre les sous-titres".
        const EngineError e = EngineError::http(u"Appel"_s, 0,
                                                u"ouvre "_s + name.value_or(u"l'appli"_s)
                                                    + u" d'abord, puis démarre les sous-titres"_s);
        failure = setupMessage(e);
        logged = e.description();
    } catch (const AudioError &e) {
        failure = u"Impossible d'écouter le son de l'appel : "_s + e.description();
        logged = e.description();
    } catch (const std::exception &e) {
        failure = setupMessage(e);
        logged = describe(e);
    }
    // Stopped or restarted while setting up: this run leaves nothing behind.
    if (!self || run_ != run || !running_) {
        capture->stop();
        co_return;
    }
    // A failed set-up shows its message, ends the run and releases the capture and the pacing.
    if (failure) {
        setError(failure);
        Log::write(u"appel: "_s + logged.value_or(QString()));
        setRunning(false);
        releaseCapture();
        co_return;
    }
    Log::write(u"appel: sous-titres démarrés ("_s + name.value_or(u"tout l'ordinateur"_s) + u")"_s);
}

void CallTranslator::releaseCapture()
{
    // Zeroing the token first drops buffers still arriving while the capture stops. Pacing stops
    // last.
    acceptRun_.store(0);
    if (capture_) {
        capture_->stop();
        capture_.reset();
    }
    queue_->stopPacing();
}

void CallTranslator::queueFlush()
{
    // A start may come before the queue gets here: its sound is not this run's.
    const quint64 epoch = queue_->mixer().epoch();
    const quint64 gen = linesGen_.load();
    // The mixer by address: while the translator goes, queue_ is already null
    // and the queue thread still runs what was posted.
    CallMixer *mixer = &queue_->mixer();
    // The remaining mixed sound is fed in kBlockSamples steps. Whatever the segmenter still holds
    // is then sent as a final segment with the lines generation read at the stop.
    queue_->post([this, mixer, epoch, gen] {
        // What was accepted before the stop still belongs to the run.
        const std::vector<float> rest = mixer->takeRest(epoch);
        for (size_t at = 0; at < rest.size(); at += CallMixer::kBlockSamples)
            onBlock(rest.data() + at, CallMixer::kBlockSamples, gen);
        if (const auto pcm = segmenter_->flush())
            sendSegment(*pcm, gen);
    });
}

void CallTranslator::stop()
{
    // Cleared even when not running, so a start still waiting on the sound server is dropped.
    checking_ = 0;
    if (!running_)
        return;
    // The new run token makes a setUp still awaiting its capture stop it and leave nothing behind.
    ++run_;
    setRunning(false);
    preview_->stop();
    releaseCapture();
    queueFlush();
    Log::write(u"appel: arrêt, "_s + TextUtil::counted(lines_.lines().size(), u"phrase"_s, u"phrases"_s));
}

void CallTranslator::captureStopped(quint64 run, const QString &description)
{
    // A stop reported by an earlier run's capture, or after the run has ended, is ignored.
    if (run != run_ || !running_)
        return;
    ++run_;
    setError(description);
    setRunning(false);
    preview_->stop();
    releaseCapture();
    queueFlush();
}

void CallTranslator::onBlock(const float *block, int count, quint64 gen)
{
    // The preview takes 16-bit PCM: 0.5 becomes lround(16383.5) = 16384, and 1.2 becomes 39320,
    // which is clamped to 32767. At most kBlockSamples samples fit the stack buffer, while the
    // segmenter gets the floats as given.
    int16_t samples[CallMixer::kBlockSamples];
    const int n = qMin(count, int(CallMixer::kBlockSamples));
    for (int i = 0; i < n; ++i)
        samples[i] = int16_t(qBound(-32768, int(std::lround(block[i] * 32767.0f)), 32767));
    preview_->feed(QByteArrayView(reinterpret_cast<const char *>(samples), qsizetype(n) * 2));
    if (const auto pcm = segmenter_->feed(block, count)) {
        // The next line's live text starts with the next segment, not the call's.
        preview_->cut();
        sendSegment(*pcm, gen);
    }
}

void CallTranslator::sendSegment(const QByteArray &pcm, quint64 gen)
{
    // Ids come from the queue thread, the only user of nextID_, so they rise in cut order.
    const qint64 id = nextID_++;
    QByteArray wav = AudioRecorder::wav(pcm);
    QPointer<CallTranslator> self(this);
    // The line is appended on the main thread, where the model lives, and only after the segment
    // is wrapped as WAV.
    QMetaObject::invokeMethod(this, [self, id, wav, gen] {
        if (!self)
            return;
        // Lines cleared by a start since the cut: the segment belongs to no run.
        if (self->linesGen_.load() != gen)
            return;
        // The live English serves as the line's English until the transcript comes. The French
        // stays empty, so the bar keeps the previous caption.
        self->lines_.append({id, self->live_, QString(), false});
        self->setLive(QString());
        // The context includes the new line itself, since it was just appended with the live text.
        const QString context = CallTranslator::context(self->lines_.lines());
        Q_EMIT self->segmentSent(id);
        self->translate(id, wav, context).then([] {}, [](const std::exception &e) {
            Log::write(u"appel: "_s + describe(e));
        });
    }, Qt::QueuedConnection);
}

QCoro::Task<void> CallTranslator::translate(qint64 id, QByteArray wav, QString context)
{
    QPointer<CallTranslator> self(this);
    std::optional<QString> failure;
    try {
        auto task = services_.transcribe(wav, context);
        const GeminiSpeech::Translated answer = co_await std::move(task);
        if (!self)
            co_return;
        const int row = lines_.rowOf(id);
        if (row < 0)
            co_return;
        // An empty English transcript means nothing was said, so the line is removed.
        if (answer.en.isEmpty()) {
            lines_.removeAt(row);
            co_return;
        }
        CallLinesModel::Line line = lines_.lines().at(row);
        line.en = answer.en;
        line.fr = answer.fr;
        line.done = true;
        lines_.update(row, line);
        // Only a French result clears an earlier error, since an empty French still leaves the bar
        // with nothing new.
        if (!answer.fr.isEmpty())
            setError(std::nullopt);
        co_return;
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    if (!self)
        co_return;
    bool translated = false;
    const int row = lines_.rowOf(id);
    // On a cloud failure, the line's preview English goes to the ordinary translator, if both
    // exist.
    const QString preview = row >= 0 ? lines_.lines().at(row).en : QString();
    if (!preview.isEmpty() && services_.translate) {
        try {
            auto task = services_.translate(preview);
            const QString fr = co_await std::move(task);
            if (!self)
                co_return;
            const int again = lines_.rowOf(id);
            if (again >= 0) {
                CallLinesModel::Line line = lines_.lines().at(again);
                line.fr = fr;
                line.done = true;
                // The fallback marks the line done even when its French is empty.
                lines_.update(again, line);
                translated = !fr.isEmpty();
            }
        } catch (const std::exception &) {
            // The cloud's failure is the one told.
        }
        if (!self)
            co_return;
    }
    // Reached only through the catch above, so failure is set.
    Log::write(u"appel: "_s + *failure);
    // A line the cloud lost would otherwise leave the bar listening forever.
    if (!translated && lines_.rowOf(id) >= 0)
        setError(failure);
}
