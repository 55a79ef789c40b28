#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// The embedded recogniser (whisper.cpp) that on-device transcription and the
// live preview share. One model in memory at a time, loaded on a worker thread
// of its own when first needed (or asked ahead with preload()), let go after a
// while unused. Requests run one after the other on that thread, in the order
// they came: two dictations never run two models at once. A dictation's request
// drops the preview passes before it.
//
// The object lives on the main thread; its tasks resume there.
class LocalRecogniser : public QObject
{
    Q_OBJECT

public:
    struct Failure : std::runtime_error
    {
        enum class Kind {
            BadModel,  // the file is missing, not a whisper model, or truncated
            Cancelled, // the request's abort flag was raised
            Failed,    // the recogniser gave up on the audio
        };
        Failure(Kind k, const char *what) : std::runtime_error(what), kind(k) {}
        Kind kind;
    };

    using Abort = std::shared_ptr<std::atomic_bool>;

    struct Request
    {
        // A locale code ("fr", "en-GB"); "auto" and empty are taken as "fr".
        QString language = QStringLiteral("fr");
        // Words the recogniser should expect as written (the user's dictionary).
        QStringList words;
        // What was said just before this audio (the previous piece of the same
        // dictation): its last words follow the dictionary's in the prompt.
        QString previous;
        // A live preview's pass: fewer threads, so that capture and the
        // interface keep theirs, and fewer tokens; not noted as the
        // recogniser's last run.
        bool preview = false;
        // Raised, the request stops as soon as the recogniser checks it.
        Abort abort;
        // Whose pass it is (a dictation's id): that dictation's Escape and
        // watchdog take it for theirs, and no one else's.
        QUuid owner;
    };

    // The program's one recogniser.
    static LocalRecogniser *shared();

    explicit LocalRecogniser(QObject *parent = nullptr);
    ~LocalRecogniser() override;

    // Where the chosen model's verified file is (empty when not on disk). Set by
    // the composition root; main thread.
    void setModelLocator(std::function<QString()> locate);
    QString modelPath() const;
    // Asks the locator again (a download ended, another model was chosen) and
    // emits modelChanged() when the answer differs. Main thread.
    void refreshModel();

    // Threads of a run; 0 (the default) chooses from the cores.
    void setThreads(int threads);
    // What it chooses, of `cores`, while other programs keep `othersBusy` busy:
    // for a dictation three quarters, one left free, six at most; for a
    // preview's pass half of what is free, four at most.
    static int dictationThreads(int cores, int othersBusy);
    static int previewThreads(int cores, int othersBusy);

    // How long the model stays in memory after its last request.
    void setIdleTimeout(int ms);
    int idleTimeout() const { return idle_.interval(); }

    // Loads `path` (the chosen model when empty) in the background unless it is
    // loaded already. Nothing happens when there is no model on disk.
    void preload(QString path = {});

    // Text of 16 kHz mono signed 16-bit PCM, trimmed; throws Failure.
    QCoro::Task<QString> transcribe(QString path, QByteArray pcm, Request request);

    // Whether a model is in memory now, and which. Any thread.
    bool isLoaded() const { return loaded_.load(); }
    // Requests queued or running.
    int pending() const { return pending_; }
    // Of them, those that are no preview's pass (a dictation's, a test's).
    int transcriptions() const { return int(transcriptions_.size()); }
    // Of those, the ones of `owner`.
    int transcriptions(const QUuid &owner) const;
    // Stops those of `owner`: each ends as Cancelled, even one whose text is
    // already there but not yet handed back. Main thread.
    void cancelTranscriptions(const QUuid &owner);

    // The samples of a WAV file in the recorder's convention (16 kHz, mono,
    // 16-bit), or nothing when it is not one.
    static std::optional<QByteArray> pcmOfWav(const QByteArray &wav);
    // Busy and all jiffies of /proc/stat's "cpu" line (0, 0 when it is not one).
    static std::pair<quint64, quint64> cpuJiffies(const QByteArray &statLine);

Q_SIGNALS:
    // Emitted on the main thread once the model is let go after being idle.
    void unloaded();
    // The chosen model's file came, went or is another one.
    void modelChanged();
    // transcriptions() changed.
    void transcriptionsChanged();
    // A transcription of `owner`'s is at work: at its start, then at most once
    // a second while it runs (previews say nothing). Emitted from the worker thread.
    void transcribing(QUuid owner);

private:
    struct Engine;
    void submitted();
    void finished();
    void unloadIfIdle();

    std::function<QString()> locate_;
    QString located_;
    QThreadPool pool_;
    QTimer idle_;
    int pending_ = 0;
    struct Pass
    {
        Abort abort;
        QUuid owner;
    };
    QList<Pass> transcriptions_;
    QList<Abort> previews_;
    int threads_ = 0;
    // Cores other programs kept busy between two requests.
    class OthersBusy
    {
    public:
        int sample();

    private:
        quint64 busy_ = 0, all_ = 0, own_ = 0;
        qint64 at_ = 0;
        int last_ = 0;
    };
    OthersBusy othersBusy_;
    std::atomic_bool loaded_{false};
    std::shared_ptr<Engine> engine_; // used only on the pool's one thread
};
