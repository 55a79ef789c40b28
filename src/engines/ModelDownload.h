#pragma once

#include "audio/SpeechModels.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>

namespace Net {
class Stop;
}

// Fetches the on-device recogniser's model files into the data folder's
// "models/", one at a time: "<file>.part" grows, resumed where it stopped after
// an interruption or a cancel, and becomes the model's file only once it is
// whole and its SHA-1 is the table's, so that a half-written or wrong file is
// never there to be loaded. Main thread; the hashing runs on the pool.
class ModelDownload : public QObject
{
    Q_OBJECT
    // The model being fetched, or the one whose download failed last.
    Q_PROPERTY(QString modelId READ modelId NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool verifying READ verifying NOTIFY changed)
    Q_PROPERTY(qint64 received READ received NOTIFY changed)
    // 0 until the server said how long the file is.
    Q_PROPERTY(qint64 total READ total NOTIFY changed)
    // Why the last download of modelId failed, in French; empty otherwise.
    Q_PROPERTY(QString failure READ failure NOTIFY changed)

public:
    // Bytes free for a new file in that folder.
    using FreeSpace = std::function<qint64(const QString &folder)>;

    explicit ModelDownload(QString dataFolder, QObject *parent = nullptr);
    ~ModelDownload() override;

    // Tests: a disk that has this much room.
    void setFreeSpace(FreeSpace freeSpace) { freeSpace_ = std::move(freeSpace); }

    QString modelId() const { return modelId_; }
    bool running() const { return running_; }
    bool verifying() const { return verifying_; }
    qint64 received() const { return received_; }
    qint64 total() const { return total_; }
    QString failure() const { return failure_; }
    QString dataFolder() const { return dataFolder_; }

    // Starts fetching the catalog's model `id`; false (and nothing started) while
    // another download runs or when the model is on disk already.
    Q_INVOKABLE bool start(const QString &id);
    // Stops the download under way; what came is kept for the next start.
    Q_INVOKABLE void cancel();
    // Whether the model's checked file is there.
    Q_INVOKABLE bool ready(const QString &id) const;
    // What an interrupted or cancelled download of `id` left: bytes of its ".part".
    Q_INVOKABLE qint64 partBytes(const QString &id) const;
    // Removes what an interrupted download of `id` left (a full disk may never
    // take the rest); false while it runs or when there is nothing.
    Q_INVOKABLE bool discard(const QString &id);

    // Room kept free beyond the file itself.
    static constexpr qint64 kMargin = qint64(64) << 20;
    // The SHA-1 (lower-case hex) of a file, or empty when it cannot be read or
    // `stop` was set. Any thread.
    static QByteArray sha1Of(const QString &path, const std::atomic<bool> *stop = nullptr);

Q_SIGNALS:
    void changed();
    // The model's file is there, checked.
    void finished(const QString &id);

private:
    struct Run;
    // How one request ended.
    struct Attempt
    {
        enum Kind { Received, Complete, Restart, Failed } kind = Received;
        qint64 total = 0;
        QString failure;
        bool overrun = false; // the server sent more than the model can be
    };
    static QCoro::Task<void> fetch(QPointer<ModelDownload> self, std::shared_ptr<Run> given);
    static QCoro::Task<Attempt> attempt(QPointer<ModelDownload> self, std::shared_ptr<Run> given);
    QString roomFor(qint64 total, qint64 have) const;
    void progress(qint64 received, qint64 total);
    void end(std::shared_ptr<Run> run, const QString &failure);

    QString dataFolder_;
    FreeSpace freeSpace_;
    std::shared_ptr<Run> current_;
    QString modelId_;
    bool running_ = false;
    bool verifying_ = false;
    qint64 received_ = 0;
    qint64 total_ = 0;
    QElapsedTimer shown_; // since the views were last told of progress
    QString failure_;
};
