/*
 * Captures microphone audio through a PulseAudio record stream and cuts it into 20 ms blocks of 16
 * kHz mono signed 16-bit PCM. prepare() and start() resolve the input, then open or reuse the
 * stream; beginCaptureLocked uncorks it. From then on onRead feeds readLocked, which fills carry_
 * and passes each whole block to handleBlock, where samples are kept, onBuffer runs, levels are
 * posted and pauses are detected. stop() and stopRaw() go through finishStop to endCaptureLocked,
 * which corks the stream and flushes the tail. Stream state is guarded by the PulseContext lock
 * and samples_ by lock_; static helpers trim, normalise and wrap PCM as WAV.
 */
#include "audio/AudioRecorder.h"

#include "audio/Microphones.h"
#include "model/AppSettings.h"
#include "core/Log.h"
#include "platform/PulseContext.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtEndian>

#include <utility>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Two bytes per mono s16 sample: 320 samples make 640 bytes.
constexpr int kBlockBytes = AudioRecorder::kBlockSamples * 2;
constexpr int kConnectTimeoutMs = 2000;
constexpr int kStreamTimeoutMs = 3000;
constexpr int kCorkTimeoutMs = 1000;
constexpr int kQuietPeak = 900;           // a block at or below is quiet
// At 16,000 frames a second, 9600 frames are 30 quiet blocks of 320 in a row.
constexpr int kPauseFrames = 9600;        // 0.6 s of quiet after speech
constexpr int kTrimWindow = 320;          // 20 ms
// 4000 samples at 16 kHz is 0.25 s, added on each side of the loud span.
constexpr int kTrimMargin = 4000;         // 0.25 s kept around speech
// Trimming threshold: loudIn treats a sample as loud when its magnitude exceeds 500.
constexpr int kLoudSample = 500;

// Result of the source-info query in beginCaptureLocked; a call with eol nonzero only marks the
// end of the list and is ignored.
void logInputFormat(pa_context *, const pa_source_info *info, int eol, void *)
{
    if (eol != 0 || !info)
        return;
    Log::write(QStringLiteral("audio: entrée %1 Hz, %2 canaux")
                   .arg(info->sample_spec.rate)
                   .arg(info->sample_spec.channels));
}

// Lives on the stack of endCaptureLocked while it waits; onCorked sets done, and signal() lets the
// waiting predicate be checked again.
struct CorkWait
{
    PulseContext *pulse = nullptr;
    bool done = false;
};

void onCorked(pa_stream *, int, void *userdata)
{
    auto *wait = static_cast<CorkWait *>(userdata);
    wait->done = true;
    wait->pulse->signal();
}

// Reads the bytes as little-endian samples; callers take size()/2 samples, so an odd trailing byte
// is never read.
const qint16 *samplesOf(const QByteArray &pcm)
{
    return reinterpret_cast<const qint16 *>(pcm.constData());
}

} // namespace

// Assignment takes the PulseContext lock so it never overlaps a call from the sound thread.
template<typename... Args>
AudioRecorder::Callback<Args...> &AudioRecorder::Callback<Args...>::operator=(std::function<void(Args...)> f)
{
    PulseContext::Locker lock(pulse_);
    f_ = std::move(f);
    return *this;
}

template<typename... Args>
std::function<void(Args...)> AudioRecorder::Callback<Args...>::get() const
{
    // Returns a copy made under the lock, so the caller can call it after the lock is released.
    PulseContext::Locker lock(pulse_);
    return f_;
}

// The callbacks the recorder has; the header leaves their locking here.
template class AudioRecorder::Callback<double>;
template class AudioRecorder::Callback<qsizetype>;
template class AudioRecorder::Callback<QByteArrayView>;
template class AudioRecorder::Callback<>;

// Without settings, chosenUID_ stays empty and Microphones::resolve gets nullopt at each start.
AudioRecorder::AudioRecorder(PulseContext &pulse, AppSettings *settings, QObject *parent)
    : QObject(parent), onLevel(pulse), onPause(pulse), onBuffer(pulse), onLost(pulse), pulse_(pulse)
{
    if (!settings)
        return;
    // start() runs on the owner's audio thread: it reads a copy of the setting
    // kept here rather than the settings object that the main thread writes.
    chosenUID_ = settings->microphoneUID();
    // The lambda runs in this object's thread context and is disconnected when the recorder is
    // destroyed; the setting is read before the mutex is taken.
    connect(settings, &AppSettings::microphoneUIDChanged, this, [this, settings] {
        const std::optional<QString> uid = settings->microphoneUID();
        QMutexLocker locker(&settingLock_);
        chosenUID_ = uid;
    });
}

// Closing under the lock detaches the stream callbacks before the object goes away.
AudioRecorder::~AudioRecorder()
{
    PulseContext::Locker lock(pulse_);
    closeStreamLocked();
}

std::optional<QString> AudioRecorder::chosenUID()
{
    QMutexLocker locker(&settingLock_);
    return chosenUID_;
}

bool AudioRecorder::prepare()
{
    // From the loop thread the waits below could not be answered; while recording, the open stream
    // must not be replaced.
    if (pulse_.inLoopThread() || isRecording_.load())
        return false;
    {
        PulseContext::Locker lock(pulse_);
        if (!pulse_.connectedLocked(kConnectTimeoutMs))
            return false;
    }
    // Queries wait on the loop: never with the lock already held.
    const std::optional<QString> device = Microphones::resolve(pulse_, chosenUID());
    PulseContext::Locker lock(pulse_);
    // No microphone: a stream on a vanished device is not kept open.
    if (!device) {
        closeStreamLocked();
        return false;
    }
    int error = 0;
    // A ready stream on the same source is reused as is, corked or not.
    if (stream_ && streamDevice_ == *device && pa_stream_get_state(stream_) == PA_STREAM_READY)
        return true;
    closeStreamLocked();
    // A new stream runs until its first data and corks itself then: the source
    // is awake and its path negotiated before the first recording.
    return openStreamLocked(*device, &error, true);
}

// A failed start still clears samples_, so PCM from the previous recording must be read before
// calling start again.
void AudioRecorder::start()
{
    if (isRecording_.load())
        return;
    {
        QMutexLocker locker(&lock_);
        samples_.clear();
    }
    if (pulse_.inLoopThread())
        throw AudioError(QStringLiteral("OmbryVoice"), 1,
                         QStringLiteral("Le micro ne peut pas démarrer depuis son propre fil"));
    {
        PulseContext::Locker lock(pulse_);
        if (!pulse_.connectedLocked(kConnectTimeoutMs))
            throw AudioError(QStringLiteral("pulse"), PA_ERR_CONNECTIONREFUSED,
                             QStringLiteral("Serveur de son injoignable (%1)").arg(pulse_.lastError()));
    }

    // Read once, so the fallback test below compares against the same value that resolve received.
    const std::optional<QString> wanted = chosenUID();
    std::optional<QString> device = Microphones::resolve(pulse_, wanted);
    // Stays PA_ERR_NOENTITY unless readyLocked reports another code.
    int error = PA_ERR_NOENTITY;
    auto attempt = [&]() {
        if (!device)
            return false;
        PulseContext::Locker lock(pulse_);
        if (!readyLocked(*device, &error))
            return false;
        beginCaptureLocked();
        return true;
    };
    bool started = attempt();
    // Retried only when the chosen device itself was refused. Example: wanted "X" resolves to "X"
    // and fails, then resolve(nullopt) gives "D" and D is tried. If resolve had already fallen
    // back, or the default is X, nothing is retried.
    if (!started && device && device == wanted) {
        // Present but refused: the default input records this time; the chosen
        // one is resolved again at the next start.
        Log::write(QStringLiteral("micro: impossible de choisir %1 (%2)").arg(*device).arg(error));
        const std::optional<QString> fallback = Microphones::resolve(pulse_, std::nullopt);
        if (fallback != device) {
            device = fallback;
            started = attempt();
        }
    }
    if (!started) {
        if (!device)
            throw AudioError(QStringLiteral("pulse"), PA_ERR_NOENTITY, QStringLiteral("Aucun micro"));
        throw AudioError(QStringLiteral("pulse"), error, QString::fromUtf8(pa_strerror(error)));
    }
}

// With the lock: a stream on `device` that is connected and corked, or recording.
bool AudioRecorder::readyLocked(const QString &device, int *error)
{
    // A stream on another source, or one that is not READY, is closed; a READY stream on `device`
    // is kept whether corked or not.
    if (stream_ && (streamDevice_ != device || pa_stream_get_state(stream_) != PA_STREAM_READY))
        closeStreamLocked();
    if (stream_)
        return true;
    return openStreamLocked(device, error);
}

// On any failure it returns false with stream_ null and *error set, except when pa_stream_new
// fails, which throws. With prime set, the stream starts uncorked and readLocked corks it at its
// first data.
bool AudioRecorder::openStreamLocked(const QString &device, int *error, bool prime)
{
    // Null when the server cannot be reached within 2 s.
    pa_context *context = pulse_.connectedLocked(kConnectTimeoutMs);
    if (!context) {
        *error = PA_ERR_CONNECTIONREFUSED;
        return false;
    }
    // The server converts the source's own format into this spec; logInputFormat logs the source's
    // native rate.
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kSampleRate, 1};
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "production");
    pa_stream *stream = pa_stream_new_with_proplist(context, "Dictée", &spec, nullptr, props);
    pa_proplist_free(props);
    if (!stream)
        throw AudioError(QStringLiteral("OmbryVoice"), 1,
                         QStringLiteral("Format d'enregistrement impossible"));
    pa_stream_set_state_callback(stream, onStreamState, this);
    pa_stream_set_read_callback(stream, onRead, this);

    // One block per fragment keeps the first block and each level close to the voice.
    pa_buffer_attr attr;
    // uint32_t(-1) leaves these fields to the server's defaults.
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    // 640 bytes per fragment asks the server for about one block per read callback.
    attr.fragsize = kBlockBytes;
    const QByteArray name = device.toUtf8();
    // The stream must be known to onRead before any data can arrive.
    stream_ = stream;
    streamDevice_ = device;
    capturing_ = false;
    priming_ = prime;
    // Corked until a recording starts. Never moved: when its source goes away the
    // stream ends rather than follow the server's fallback, which may be a monitor.
    const auto flags = pa_stream_flags_t((prime ? 0 : PA_STREAM_START_CORKED) | PA_STREAM_ADJUST_LATENCY
                                         | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream, name.constData(), &attr, flags) < 0) {
        *error = pa_context_errno(context);
        closeStreamLocked();
        return false;
    }
    // Waits up to 3 s for READY or for a failed or terminated state, whichever comes first.
    const bool settled = pulse_.waitLocked([stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    }, kStreamTimeoutMs);
    if (!settled || pa_stream_get_state(stream) != PA_STREAM_READY) {
        *error = settled ? pa_context_errno(context) : PA_ERR_TIMEOUT;
        closeStreamLocked();
        return false;
    }
    return true;
}

// stream_ is cleared and both callbacks are detached first, so neither onRead nor onStreamState
// reaches this recorder for the old stream.
void AudioRecorder::closeStreamLocked()
{
    if (!stream_)
        return;
    pa_stream *stream = stream_;
    stream_ = nullptr;
    streamDevice_.clear();
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        pa_stream_disconnect(stream);
    pa_stream_unref(stream);
}

// readLocked runs with capturing_ and priming_ false, so whatever is buffered is dropped without
// corking. carry_ is emptied, and the flags are set before the asynchronous uncork, which is not
// awaited.
void AudioRecorder::beginCaptureLocked()
{
    // Whatever reached us while corked belongs to no recording.
    priming_ = false;
    capturing_ = false;
    readLocked(stream_);
    carry_.clear();
    capturing_ = true;
    isRecording_.store(true);
    if (pa_operation *op = pa_stream_cork(stream_, 0, nullptr, nullptr))
        pa_operation_unref(op);
    inputDevice_ = streamDevice_;
    const QByteArray source = streamDevice_.toUtf8();
    // The query is only logged by logInputFormat; its operation is released right away.
    if (pa_operation *op = pa_context_get_source_info_by_name(pa_stream_get_context(stream_), source.constData(),
                                                              logInputFormat, nullptr))
        pa_operation_unref(op);
}

// With the lock: corks the stream and keeps what was captured before the cork.
void AudioRecorder::endCaptureLocked()
{
    pa_stream *stream = stream_;
    if (stream && pa_stream_get_state(stream) == PA_STREAM_READY) {
        // In a callback the loop thread holds the lock and cannot wait for the answer, so the cork
        // is sent and not awaited.
        if (pulse_.inLoopThread()) {
            // From a callback of this stream: nothing can be awaited here.
            if (pa_operation *op = pa_stream_cork(stream, 1, nullptr, nullptr))
                pa_operation_unref(op);
        } else {
            // Waits up to 1 s for the acknowledgement, a replaced stream or a failed one. Unless
            // the answer came, the operation is cancelled, so onCorked cannot touch `wait` after
            // this frame is gone.
            CorkWait wait{&pulse_};
            if (pa_operation *op = pa_stream_cork(stream, 1, onCorked, &wait)) {
                // The server answers after the data it sent before corking.
                const bool done = pulse_.waitLocked([&wait, stream, this] {
                    return wait.done || stream_ != stream || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
                }, kCorkTimeoutMs);
                if (!done || !wait.done)
                    pa_operation_cancel(op);
                pa_operation_unref(op);
            }
            // The read callback has had every block sent before the answer; a
            // rest, if any, joins the tail without reaching the callbacks here,
            // off the sound thread.
            while (stream_ == stream && pa_stream_readable_size(stream) > 0) {
                const void *data = nullptr;
                size_t bytes = 0;
                if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                    break;
                if (data)
                    carry_.append(static_cast<const char *>(data), qsizetype(bytes));
                pa_stream_drop(stream);
            }
        }
    }
    capturing_ = false;
    priming_ = false;
    // What arrived but did not fill a block is still part of the recording.
    const qsizetype whole = carry_.size() & ~qsizetype(1);
    if (whole > 0 && !keepSamples_.load()) {
        if (onBuffer)
            onBuffer(QByteArrayView(carry_.constData(), whole));
    } else if (whole > 0) {
        QMutexLocker locker(&lock_);
        samples_.append(carry_.constData(), whole);
    }
    carry_.clear();
}

// signal() wakes the waits in openStreamLocked and endCaptureLocked. Clearing capturing_ makes
// onLost fire once per recording; isRecording_ stays true, so stop() still ends the recording.
void AudioRecorder::onStreamState(pa_stream *stream, void *userdata)
{
    auto *self = static_cast<AudioRecorder *>(userdata);
    self->pulse_.signal();
    // The server or the source went away during a recording: what was captured
    // stays; the owner decides what to do with it.
    if (self->stream_ == stream && self->capturing_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
        self->capturing_ = false;
        if (self->onLost)
            self->onLost();
    }
}

// The byte count is ignored: readLocked reads until nothing remains readable. It runs on the loop
// thread, which holds the lock during callbacks.
void AudioRecorder::onRead(pa_stream *stream, size_t, void *userdata)
{
    static_cast<AudioRecorder *>(userdata)->readLocked(stream);
}

void AudioRecorder::readLocked(pa_stream *stream)
{
    // Each block is copied out before carry_ drops it, so a stop called from a callback flushes
    // only the bytes that follow.
    qint16 block[kBlockSamples];
    while (stream && stream_ == stream && pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // A hole (data null) carries no samples: nothing was captured there.
        // While idle nothing is kept.
        if (data && capturing_)
            carry_.append(static_cast<const char *>(data), qsizetype(bytes));
        pa_stream_drop(stream);
        // The self-cork of a primed stream at its first data. A start before that data has already
        // cleared priming_, so the recording is not corked.
        if (priming_ && !capturing_) {
            priming_ = false;
            if (pa_operation *op = pa_stream_cork(stream, 1, nullptr, nullptr))
                pa_operation_unref(op);
        }
        // Example: 1500 bytes in carry_ give two blocks of 640, and 220 bytes wait for more data.
        while (stream_ == stream && capturing_ && carry_.size() >= kBlockBytes) {
            std::memcpy(block, carry_.constData(), kBlockBytes);
            carry_.remove(0, kBlockBytes);
            // A callback may stop the recorder; the block is then its last.
            handleBlock(block, kBlockSamples);
        }
    }
}

// Keeps the block when keepSamples_ is on, passes every block to onBuffer, then derives the level
// and tests for a pause.
void AudioRecorder::handleBlock(const qint16 *block, int count)
{
    const auto *bytes = reinterpret_cast<const char *>(block);
    if (keepSamples_.load()) {
        QMutexLocker locker(&lock_);
        samples_.append(bytes, count * 2);
    }
    if (onBuffer)
        onBuffer(QByteArrayView(bytes, count * 2));

    // Signed maximum from 0: the level and the pause test look at positive peaks.
    int peak = 0;
    // Starting at 0 means negative samples never raise the peak.
    for (int i = 0; i < count; ++i)
        peak = std::max(peak, int(qFromLittleEndian(block[i])));
    // Example: a peak of 6000 gives 0.5; 12000 or more gives 1.
    postLevel(std::min(peak / 12000.0, 1.0));

    if (peak > kQuietPeak) {
        spokeSinceCut_ = true;
        silentFrames_ = 0;
        return;
    }
    // onPause fires once after speech followed by 9600 quiet frames, with the byte size of
    // samples_ at that moment. Another pause needs speech first.
    silentFrames_ += count;
    if (spokeSinceCut_ && silentFrames_ >= kPauseFrames) {
        spokeSinceCut_ = false;
        qsizetype captured = 0;
        {
            QMutexLocker locker(&lock_);
            captured = samples_.size();
        }
        if (onPause)
            onPause(captured);
    }
}

// Queued to the application object's thread and dropped when there is no application. QPointer
// skips delivery to a recorder deleted in the meantime, and get() copies the callback under the
// lock.
void AudioRecorder::postLevel(double level)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QPointer<AudioRecorder> self(this);
    QMetaObject::invokeMethod(app, [self, level] {
        if (!self)
            return;
        if (const auto f = self->onLevel.get())
            f(level);
    }, Qt::QueuedConnection);
}

AudioRecorder::Result AudioRecorder::stop()
{
    if (!isRecording_.load())
        return {};
    // The tail must be flushed into samples_ before the copy is taken.
    finishStop();
    QByteArray copy;
    {
        QMutexLocker locker(&lock_);
        copy = samples_;
    }
    lastPCM_ = copy;
    lastPeak_ = peakMagnitude(copy);
    Result result;
    // Untrimmed length: 48,000 bytes are 24,000 samples, or 1.5 s.
    result.duration = double(copy.size() / 2) / kSampleRate;
    // The gain is derived from the untrimmed peak. wav() returns empty when the result would not
    // fit a WAV header.
    result.wav = wav(normalize(trimSilence(copy), lastPeak_));
    return result;
}

QByteArray AudioRecorder::stopRaw()
{
    if (!isRecording_.load())
        return {};
    finishStop();
    // Handed over, not shared: a long recording is not held twice.
    QMutexLocker locker(&lock_);
    // samples_ is left empty, so pcm() returns nothing until the next recording. lastPCM_ and
    // lastPeak_ keep the values of the last stop().
    return std::exchange(samples_, QByteArray());
}

void AudioRecorder::finishStop()
{
    {
        PulseContext::Locker lock(pulse_);
        endCaptureLocked();
    }
    // Cleared only after the tail is in place, so isRecording() stays true until the recording is
    // complete.
    isRecording_.store(false);
}

// Byte offsets, not aligned to samples. Example: from 0, to 1000 with 640 bytes captured gives 640
// bytes; a negative from, or one at or past the end, gives nothing.
QByteArray AudioRecorder::pcm(qsizetype from, qsizetype to) const
{
    QMutexLocker locker(&lock_);
    const qsizetype end = std::min(to, samples_.size());
    if (from < 0 || from >= end)
        return {};
    return samples_.mid(from, end - from);
}

int AudioRecorder::peakMagnitude(const QByteArray &pcm)
{
    const qint16 *s = samplesOf(pcm);
    const qsizetype n = pcm.size() / 2;
    int peak = 0;
    for (qsizetype i = 0; i < n; ++i)
        peak = std::max(peak, std::abs(int(qFromLittleEndian(s[i]))));
    return peak;
}

// Counts 20 ms windows whose RMS exceeds 600, each worth 1/50 s; a short last window counts as a
// whole one. Example: 100 such windows give 2.0 s.
double AudioRecorder::speechSeconds(const QByteArray &pcm)
{
    if (pcm.size() < 2)
        return 0;
    const qint16 *s = samplesOf(pcm);
    const qsizetype n = pcm.size() / 2;
    int counted = 0;
    for (qsizetype start = 0; start < n; start += kTrimWindow) {
        const qsizetype end = std::min<qsizetype>(start + kTrimWindow, n);
        double sum = 0;
        for (qsizetype i = start; i < end; ++i) {
            const double v = qFromLittleEndian(s[i]);
            sum += v * v;
        }
        if (std::sqrt(sum / double(end - start)) > 600.0)
            ++counted;
    }
    return counted / 50.0;
}

QByteArray AudioRecorder::normalize(const QByteArray &pcm, int peak)
{
    // A peak of 200 or less, or of 12000 or more, leaves the PCM unchanged.
    if (peak <= 200 || peak >= 12000)
        return pcm;
    // Example: peak 4000 gives gain 5, which lifts the peak to 20000; peak 1000 would give 20 and
    // is capped at 8.
    const double gain = std::min(20000.0 / peak, 8.0);
    QByteArray out = pcm;
    auto *s = reinterpret_cast<qint16 *>(out.data());
    const qsizetype n = out.size() / 2;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = std::clamp(gain * qFromLittleEndian(s[i]), -32767.0, 32767.0);
        s[i] = qToLittleEndian(qint16(v)); // the cast truncates toward zero
    }
    return out;
}

namespace {

// Loud means a magnitude above 500 within samples [from, to).
bool loudIn(const qint16 *s, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        const int v = qFromLittleEndian(s[i]);
        if (v > kLoudSample || v < -kLoudSample)
            return true;
    }
    return false;
}

// The first sample of the first 20 ms window holding a loud sample, or -1.
qsizetype firstLoud(const qint16 *s, qsizetype n)
{
    for (qsizetype start = 0; start < n; start += kTrimWindow) {
        if (loudIn(s, start, std::min<qsizetype>(start + kTrimWindow, n)))
            return start;
    }
    return -1;
}

} // namespace

// A byte offset. Example: a first loud window at sample 6400 gives (6400 - 4000) * 2 = 4800; at
// 2000 the start is clamped to 0.
std::optional<qsizetype> AudioRecorder::trimmedStart(QByteArrayView pcm)
{
    const qsizetype first = firstLoud(reinterpret_cast<const qint16 *>(pcm.data()), pcm.size() / 2);
    if (first < 0)
        return std::nullopt;
    return std::max<qsizetype>(first - kTrimMargin, 0) * 2;
}

// Returns a byte offset and a byte length. The backward scan uses 20 ms windows aligned to the
// end. Example: n = 32000, first = 8000, last = 24000 gives samples 4000 to 28000, that is {8000,
// 48000}.
std::pair<qsizetype, qsizetype> AudioRecorder::trimmedSpan(QByteArrayView pcm)
{
    const qsizetype n = pcm.size() / 2;
    if (n == 0)
        return {0, pcm.size()};
    const auto *s = reinterpret_cast<const qint16 *>(pcm.data());
    const qsizetype first = firstLoud(s, n);
    if (first < 0)
        return {0, pcm.size()}; // only silence: kept whole
    qsizetype last = n;
    for (qsizetype end = n; end > first; end -= kTrimWindow) {
        if (loudIn(s, std::max<qsizetype>(end - kTrimWindow, 0), end)) {
            last = end;
            break;
        }
    }
    const qsizetype from = std::max<qsizetype>(first - kTrimMargin, 0);
    const qsizetype to = std::min<qsizetype>(last + kTrimMargin, n);
    return {from * 2, (to - from) * 2};
}

// Returns the same array when nothing is trimmed, so no copy is made.
QByteArray AudioRecorder::trimSilence(const QByteArray &pcm)
{
    const auto [from, size] = trimmedSpan(pcm);
    if (from == 0 && size == pcm.size())
        return pcm;
    return pcm.mid(from, size);
}

// Builds the header with wav() on empty PCM, then patches the RIFF size at offset 4 and the data
// size at 40, and copies the kept samples once. Returns empty when fitsWav refuses.
QByteArray AudioRecorder::trimmedWav(QByteArrayView pcm)
{
    const auto [from, size] = trimmedSpan(pcm);
    if (!fitsWav(size))
        return {};
    QByteArray out = wav(QByteArray());
    out.resize(44 + size);
    char *h = out.data();
    qToLittleEndian(quint32(size + 36), h + 4);
    qToLittleEndian(quint32(size), h + 40);
    std::memcpy(h + 44, pcm.data() + from, size_t(size));
    return out;
}

// The 44-byte header and the data must fit the 32-bit RIFF size: at most 4,294,967,251 PCM bytes.
bool AudioRecorder::fitsWav(qint64 pcmBytes)
{
    return pcmBytes >= 0 && pcmBytes + 44 <= qint64(0xFFFFFFFF);
}

QByteArray AudioRecorder::wav(const QByteArray &pcm)
{
    if (!fitsWav(pcm.size())) {
        Log::write(QStringLiteral("audio: enregistrement trop long pour un fichier WAV (%1 octets)").arg(pcm.size()));
        return {};
    }
    const quint32 size = quint32(pcm.size());
    QByteArray out(44, Qt::Uninitialized);
    char *h = out.data();
    auto put32 = [h](int at, quint32 v) { qToLittleEndian(v, h + at); };
    auto put16 = [h](int at, quint16 v) { qToLittleEndian(v, h + at); };
    std::memcpy(h, "RIFF", 4);
    put32(4, size + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    // fmt chunk of 16 bytes, format 1 (integer PCM), one channel.
    put32(16, 16);
    put16(20, 1);
    put16(22, 1);
    put32(24, kSampleRate);
    // Byte rate 16000 * 2 = 32,000, block align 2, 16 bits per sample.
    put32(28, kSampleRate * 2);
    put16(32, 2);
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, size);
    out.append(pcm);
    return out;
}
