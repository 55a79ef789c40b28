#include "audio/LocalRecogniser.h"

#include "audio/SpeechModels.h"

#include <QCoro/QCoroFuture>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <ggml.h>
#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <vector>

namespace {

constexpr int kDefaultIdleMs = 5 * 60 * 1000;
// Enough of the previous piece to carry a sentence over, little enough to add
// nothing noticeable to the decoder's first step.
constexpr int kPreviousWords = 16;

// whisper.cpp reads the file through this loader (a file checked beforehand).
struct FileReader
{
    QFile file;

    static size_t read(void *ctx, void *output, size_t size)
    {
        auto *self = static_cast<FileReader *>(ctx);
        const qint64 got = self->file.read(static_cast<char *>(output), qint64(size));
        if (got < qint64(size)) {
            // Past the end whisper reads the next tensor's header before it asks
            // whether the file ended: zeros, as a stream would leave them.
            std::memset(static_cast<char *>(output) + qMax<qint64>(got, 0), 0, size - size_t(qMax<qint64>(got, 0)));
        }
        return size;
    }
    static bool eof(void *ctx) { return static_cast<FileReader *>(ctx)->file.atEnd(); }
    static void close(void *) {}
};

// The whole file walked through as whisper reads it, data skipped: a header
// within the bounds of the real models, then mel filters, vocabulary and
// tensors of consistent sizes, ending exactly where the file does. A wrong or
// truncated file never reaches whisper's allocations or its reader (which
// takes a file cut short for one that ends there).
bool wellFormed(QFile &file)
{
    const qint64 size = file.size();
    qint64 at = 0;
    const auto int32At = [&](int32_t &v) {
        if (at + 4 > size || !file.seek(at) || file.read(reinterpret_cast<char *>(&v), 4) != 4)
            return false;
        at += 4;
        return true;
    };
    int32_t h[12] = {};
    for (int32_t &v : h)
        if (!int32At(v))
            return false;
    const auto in = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    const int32_t ftype = h[11] % 1000;
    if (!(uint32_t(h[0]) == 0x67676d6c && in(h[1], 51864, 51866) && in(h[2], 1, 1500) && in(h[3], 1, 4096)
          && in(h[4], 1, 64) && in(h[5], 1, 64) && in(h[6], 1, 448) && in(h[7], 1, 4096) && in(h[8], 1, 64)
          && in(h[9], 1, 64) && (h[10] == 80 || h[10] == 128) && in(ftype, 0, 20) && h[3] % h[4] == 0
          && h[7] % h[8] == 0))
        return false;
    int32_t mels = 0, fft = 0, words = 0;
    if (!int32At(mels) || !int32At(fft) || !in(mels, 1, 256) || !in(fft, 1, 1024))
        return false;
    at += int64_t(mels) * fft * 4;
    if (!int32At(words) || !in(words, 0, h[1]))
        return false;
    for (int32_t i = 0; i < words; ++i) {
        int32_t length = 0;
        if (!int32At(length) || !in(length, 0, 1024))
            return false;
        at += length;
    }
    int tensors = 0;
    while (at < size) {
        int32_t dims = 0, nameLength = 0, type = 0;
        if (!int32At(dims) || !int32At(nameLength) || !int32At(type) || !in(dims, 1, 4) || !in(nameLength, 1, 256)
            || !in(type, 0, GGML_TYPE_COUNT - 1) || ggml_type_size(ggml_type(type)) == 0)
            return false;
        int64_t ne[4] = {1, 1, 1, 1};
        for (int d = 0; d < dims; ++d) {
            int32_t n = 0;
            if (!int32At(n) || !in(n, 1, 1 << 24))
                return false;
            ne[d] = n;
        }
        if (ne[0] % ggml_blck_size(ggml_type(type)) != 0)
            return false;
        at += nameLength + int64_t(ggml_row_size(ggml_type(type), ne[0])) * ne[1] * ne[2] * ne[3];
        ++tensors;
    }
    file.seek(0);
    return at == size && tensors > 0;
}

void quiet(ggml_log_level, const char *, void *) {}

QString whisperLanguage(const QString &code)
{
    QString lang = code.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    if (lang.isEmpty() || lang == QLatin1String("auto") || whisper_lang_id(lang.toLatin1().constData()) < 0)
        lang = QStringLiteral("fr");
    return lang;
}

QString modelId(const QString &path)
{
    QString name = QFileInfo(path).completeBaseName();
    if (name.startsWith(QLatin1String("ggml-")))
        name = name.mid(5);
    return name;
}

// Jiffies of /proc/stat's first line: busy and all.
std::pair<quint64, quint64> systemTimes()
{
    QFile file(QStringLiteral("/proc/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return {0, 0};
    return LocalRecogniser::cpuJiffies(file.readLine());
}

// Jiffies this process ran, all its threads.
quint64 ownTime()
{
    QFile file(QStringLiteral("/proc/self/stat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = file.readAll();
    // Fields after the command name, which may hold spaces: utime and stime are 14th and 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields.at(11).toULongLong() + fields.at(12).toULongLong() : 0;
}

struct Outcome
{
    QString text;
    std::optional<LocalRecogniser::Failure::Kind> failure;
};

} // namespace

struct LocalRecogniser::Engine
{
    whisper_context *ctx = nullptr;
    QString path;

    ~Engine() { unload(); }

    void unload()
    {
        if (!ctx)
            return;
        whisper_free(ctx);
        ctx = nullptr;
        path.clear();
        // The model's hundreds of megabytes go back to the system, not to malloc's pool.
        malloc_trim(0);
    }

    bool load(const QString &file)
    {
        if (ctx && path == file)
            return true;
        unload();
        FileReader reader;
        reader.file.setFileName(file);
        if (!reader.file.open(QIODevice::ReadOnly) || !wellFormed(reader.file))
            return false;
        whisper_model_loader loader{&reader, &FileReader::read, &FileReader::eof, &FileReader::close};
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        whisper_context *loaded = nullptr;
        try {
            loaded = whisper_init_with_params(&loader, params);
        } catch (...) {
            loaded = nullptr;
        }
        if (!loaded)
            return false;
        ctx = loaded;
        path = file;
        return true;
    }

    Outcome run(const QString &file, const QByteArray &pcm, const Request &request, int threads,
                std::function<void()> working)
    {
        const auto aborted = [&] { return request.abort && request.abort->load(); };
        if (aborted())
            return {{}, Failure::Kind::Cancelled};
        if (!load(file))
            return {{}, Failure::Kind::BadModel};
        if (aborted())
            return {{}, Failure::Kind::Cancelled};

        const qsizetype count = pcm.size() / 2;
        std::vector<float> samples(static_cast<size_t>(count));
        const auto *in = reinterpret_cast<const int16_t *>(pcm.constData());
        for (qsizetype i = 0; i < count; ++i)
            samples[size_t(i)] = float(in[i]) / 32768.0f;
        const double seconds = double(count) / 16000.0;

        const QByteArray language = whisperLanguage(request.language).toLatin1();
        QStringList words;
        for (const QString &w : request.words)
            if (!w.trimmed().isEmpty())
                words << w.trimmed();
        QString context = words.join(QStringLiteral(", "));
        const QStringList before = request.previous.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!before.isEmpty()) {
            if (!context.isEmpty())
                context += QStringLiteral(". ");
            context += before.mid(qMax(0, before.size() - kPreviousWords)).join(QLatin1Char(' '));
        }
        const QByteArray prompt = context.toUtf8();

        whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
        params.n_threads = threads;
        params.language = language.constData();
        params.translate = false;
        params.no_context = true;
        params.no_timestamps = true;
        params.print_progress = params.print_realtime = params.print_timestamps = params.print_special = false;
        // Greedy, no retry at higher temperatures: the text is wanted now.
        params.temperature_inc = 0.0f;
        if (!prompt.isEmpty())
            params.initial_prompt = prompt.constData();
        if (seconds <= 30.0) {
            // The encoder sees the audio that is there, not 30 s of padding; and
            // a window does not run on past what that much speech can hold.
            params.audio_ctx = qMin(1500, int(seconds * 50) + 64);
            // Speech holds a few tokens a second: more is a loop of hallucination.
            // The preview is advisory and refreshed: it stops sooner, and the
            // next pass says what this one had no room for.
            params.max_tokens = request.preview ? qMin(224, int(seconds * 5) + 4) : qMin(224, int(seconds * 10) + 16);
            params.single_segment = true;
        }
        // Checked between the steps of each pass: where a stop is heard, and
        // where a dictation's transcription says it is still at work.
        struct Check
        {
            std::atomic_bool never{false};
            std::atomic_bool *abort = nullptr;
            std::function<void()> working;
            std::chrono::steady_clock::time_point beat{};
        } check;
        check.abort = request.abort ? request.abort.get() : &check.never;
        if (!request.preview)
            check.working = working;
        params.abort_callback = [](void *data) {
            auto *c = static_cast<Check *>(data);
            if (c->working) {
                const auto now = std::chrono::steady_clock::now();
                if (c->beat == std::chrono::steady_clock::time_point{} || now - c->beat >= std::chrono::seconds(1)) {
                    c->beat = now;
                    c->working();
                }
            }
            return c->abort->load();
        };
        params.abort_callback_user_data = &check;

        const auto started = std::chrono::steady_clock::now();
        whisper_reset_timings(ctx);
        const auto full = [&] {
            try {
                return whisper_full(ctx, params, samples.data(), int(samples.size()));
            } catch (...) {
                return -1;
            }
        };
        int rc = full();
        if (rc != 0 && !aborted() && params.initial_prompt) {
            // Words the model cannot spell are no reason to lose the dictation.
            params.initial_prompt = nullptr;
            rc = full();
        }
        if (aborted())
            return {{}, Failure::Kind::Cancelled};
        if (rc != 0)
            return {{}, Failure::Kind::Failed};
        QString text;
        const int segments = whisper_full_n_segments(ctx);
        for (int i = 0; i < segments; ++i)
            text += QString::fromUtf8(whisper_full_get_segment_text(ctx, i));
        if (!request.preview) {
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            int tokens = 0;
            for (int i = 0; i < segments; ++i)
                tokens += whisper_full_n_tokens(ctx, i);
            double encoding = 0;
            if (whisper_timings *timings = whisper_get_timings(ctx)) {
                encoding = timings->encode_ms / 1000.0;
                delete timings;
            }
            SpeechModels::noteRun({modelId(file), seconds, took, tokens, encoding});
        }
        return {text.trimmed(), std::nullopt};
    }
};

LocalRecogniser *LocalRecogniser::shared()
{
    static LocalRecogniser *instance = new LocalRecogniser(qApp);
    return instance;
}

LocalRecogniser::LocalRecogniser(QObject *parent) : QObject(parent), engine_(std::make_shared<Engine>())
{
    static const bool silenced = [] {
        whisper_log_set(quiet, nullptr);
        return true;
    }();
    Q_UNUSED(silenced);
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
    pool_.setStackSize(8 << 20);
    idle_.setSingleShot(true);
    idle_.setInterval(kDefaultIdleMs);
    connect(&idle_, &QTimer::timeout, this, &LocalRecogniser::unloadIfIdle);
}

LocalRecogniser::~LocalRecogniser()
{
    pool_.waitForDone();
    std::shared_ptr<Engine> engine = engine_;
    engine->unload();
}

void LocalRecogniser::setModelLocator(std::function<QString()> locate) { locate_ = std::move(locate); }

void LocalRecogniser::refreshModel()
{
    QString path = modelPath();
    if (path == located_)
        return;
    located_ = std::move(path);
    Q_EMIT modelChanged();
}

QString LocalRecogniser::modelPath() const { return locate_ ? locate_() : QString(); }

void LocalRecogniser::setThreads(int threads) { threads_ = threads; }

int LocalRecogniser::dictationThreads(int cores, int othersBusy)
{
    const int free = qMax(1, cores - othersBusy);
    return qBound(1, qMin(cores * 3 / 4, free - 1), 6);
}

int LocalRecogniser::previewThreads(int cores, int othersBusy)
{
    const int free = qMax(1, cores - othersBusy);
    return qBound(1, qMin(cores / 2, free / 2), 4);
}

std::pair<quint64, quint64> LocalRecogniser::cpuJiffies(const QByteArray &statLine)
{
    const QList<QByteArray> fields = statLine.simplified().split(' ');
    if (fields.size() < 5 || !fields.first().startsWith("cpu"))
        return {0, 0};
    quint64 all = 0, free = 0;
    for (int i = 1; i < fields.size() && i <= 8; ++i) {
        const quint64 v = fields.at(i).toULongLong();
        all += v;
        // idle, iowait. Niced programs are busy too: they still take their
        // turns on a core, and each step of a pass waits for its slowest thread.
        if (i == 4 || i == 5)
            free += v;
    }
    return {all - free, all};
}

int LocalRecogniser::OthersBusy::sample()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Too short a while since the last look tells nothing yet: its figure stands.
    if (at_ != 0 && now - at_ < 200)
        return last_;
    const auto [busy, all] = systemTimes();
    const quint64 own = ownTime();
    int busyCores = 0;
    // Over the time since the last look, when it is recent enough to tell
    // about now: the CPU time of every program but this one.
    if (all > all_ && now - at_ <= 60000) {
        const double others = double(busy - busy_) - double(own - own_);
        busyCores = qMax(0, int(std::lround(others / double(all - all_) * QThread::idealThreadCount())));
    }
    busy_ = busy;
    all_ = all;
    own_ = own;
    at_ = now;
    last_ = busyCores;
    return busyCores;
}

void LocalRecogniser::setIdleTimeout(int ms)
{
    idle_.setInterval(ms);
    if (idle_.isActive())
        idle_.start();
}

void LocalRecogniser::submitted()
{
    ++pending_;
    idle_.stop();
}

void LocalRecogniser::finished()
{
    if (--pending_ == 0)
        idle_.start();
}

void LocalRecogniser::preload(QString path)
{
    if (path.isEmpty())
        path = modelPath();
    if (path.isEmpty())
        return;
    // The first request of a dictation then knows how busy the machine is.
    othersBusy_.sample();
    submitted();
    std::shared_ptr<Engine> engine = engine_;
    QFuture<bool> loading = QtConcurrent::run(&pool_, [engine, path, this] {
        const bool ok = engine->load(path);
        loaded_.store(engine->ctx != nullptr);
        return ok;
    });
    QPointer<LocalRecogniser> self(this);
    loading.then(this, [self](bool) {
        if (self)
            self->finished();
    });
}

int LocalRecogniser::transcriptions(const QUuid &owner) const
{
    return int(std::count_if(transcriptions_.cbegin(), transcriptions_.cend(),
                             [&](const Pass &pass) { return pass.owner == owner; }));
}

void LocalRecogniser::cancelTranscriptions(const QUuid &owner)
{
    for (const Pass &pass : std::as_const(transcriptions_))
        if (pass.owner == owner)
            pass.abort->store(true);
}

QCoro::Task<QString> LocalRecogniser::transcribe(QString path, QByteArray pcm, Request request)
{
    submitted();
    if (!request.abort)
        request.abort = std::make_shared<std::atomic_bool>(false);
    const Abort abort = request.abort;
    if (request.preview) {
        previews_ << abort;
    } else {
        // The text the user waits for goes first: a preview's pass running or
        // queued would hold it back, and the next one says the same words.
        for (const Abort &preview : std::as_const(previews_))
            preview->store(true);
        transcriptions_ << Pass{abort, request.owner};
        Q_EMIT transcriptionsChanged();
    }
    std::shared_ptr<Engine> engine = engine_;
    // ggml's threads wait for each other at every step: more of them than the
    // cores left free by the desktop makes a run slower, not faster. The
    // preview leaves half the cores to the capture, the interface and the rest
    // of the desktop; the final pass, which the user waits for, takes more.
    // Cores that other programs kept busy since the last request are not free.
    const int cores = qMax(1, QThread::idealThreadCount());
    const int busy = othersBusy_.sample();
    const int threads = threads_ > 0 ? threads_ : request.preview ? previewThreads(cores, busy) : dictationThreads(cores, busy);
    QFuture<Outcome> work = QtConcurrent::run(&pool_, [engine, path, pcm, request, threads, this] {
        // Emitted from this thread; the watchdog hears it queued on the main one.
        Outcome outcome = engine->run(path, pcm, request, threads, [this, owner = request.owner] { Q_EMIT transcribing(owner); });
        loaded_.store(engine->ctx != nullptr);
        return outcome;
    });
    QPointer<LocalRecogniser> self(this);
    Outcome outcome = co_await work;
    if (self) {
        self->finished();
        self->previews_.removeOne(abort);
        const auto mine = std::find_if(self->transcriptions_.begin(), self->transcriptions_.end(),
                                       [&](const Pass &pass) { return pass.abort == abort; });
        if (mine != self->transcriptions_.end()) {
            self->transcriptions_.erase(mine);
            Q_EMIT self->transcriptionsChanged();
        }
    }
    // Raised while the text was on its way back: the caller gave up on it.
    if (abort->load())
        outcome = {{}, Failure::Kind::Cancelled};
    if (outcome.failure) {
        switch (*outcome.failure) {
        case Failure::Kind::BadModel:
            throw Failure(Failure::Kind::BadModel, "modèle illisible");
        case Failure::Kind::Cancelled:
            throw Failure(Failure::Kind::Cancelled, "annulé");
        case Failure::Kind::Failed:
            throw Failure(Failure::Kind::Failed, "reconnaissance échouée");
        }
    }
    co_return outcome.text;
}

void LocalRecogniser::unloadIfIdle()
{
    if (pending_ > 0)
        return;
    std::shared_ptr<Engine> engine = engine_;
    QFuture<void> unloading = QtConcurrent::run(&pool_, [engine, this] {
        engine->unload();
        loaded_.store(false);
    });
    QPointer<LocalRecogniser> self(this);
    unloading.then(this, [self] {
        if (self && self->pending_ == 0)
            Q_EMIT self->unloaded();
    });
}

std::optional<QByteArray> LocalRecogniser::pcmOfWav(const QByteArray &wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    qsizetype at = 12;
    bool formatOk = false;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        quint32 size = 0;
        std::memcpy(&size, wav.constData() + at + 4, 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > wav.size())
                return std::nullopt;
            quint16 format = 0, channels = 0, bits = 0;
            quint32 rate = 0;
            std::memcpy(&format, wav.constData() + body, 2);
            std::memcpy(&channels, wav.constData() + body + 2, 2);
            std::memcpy(&rate, wav.constData() + body + 4, 4);
            std::memcpy(&bits, wav.constData() + body + 14, 2);
            formatOk = format == 1 && channels == 1 && rate == 16000 && bits == 16;
        } else if (id == "data") {
            if (!formatOk)
                return std::nullopt;
            const qsizetype length = qMin<qsizetype>(size, wav.size() - body);
            return wav.mid(body, length & ~qsizetype(1));
        }
        at = body + qsizetype(size) + (size & 1);
    }
    return std::nullopt;
}
