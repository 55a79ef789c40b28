/*
 * Downloads a speech model into the data folder, resuming from a ".part" file, and moves it to its
 * final name only after its SHA-1 matches the model table. start() makes a Run that the fetch
 * coroutine shares and records it as current_. fetch() reads the table afresh, checks the folder,
 * the table entry and the disk room, then streams with attempt() at most twice and hashes the
 * result on the thread pool. Each step rechecks self and run->cancelled after suspending. end()
 * ignores any run that is no longer current_, so a cancelled or replaced run changes nothing.
 */
#include "engines/ModelDownload.h"

#include "audio/LocalRecogniser.h"
#include "core/Log.h"
#include "engines/EngineError.h"
#include "engines/Net.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kArea = QStringLiteral("reconnaissance locale: ");

QString partOf(const QString &path)
{
    // The part lives beside the final file, e.g. model.bin gives model.bin.part.
    return path + QStringLiteral(".part");
}

// A link counts as nothing: it is never followed, let alone resumed.
qint64 sizeOf(const QString &path)
{
    const QFileInfo info(path);
    // A missing path or a directory also gives 0, so callers treat it as nothing downloaded.
    return info.isFile() && !info.isSymLink() ? info.size() : 0;
}

// Opens `name` in `folder` for writing without following a link, in the folder
// or as the folder, and only when it is a file of its own (not a device, a pipe
// or a second name of a file elsewhere). A link in its place is removed, never
// its target. Appends when `append`, else starts it empty. -1 with `why` set
// when it cannot.
int openConfined(const QString &folder, const QString &name, bool append, QString *why)
{
    // O_DIRECTORY with O_NOFOLLOW makes both a link and a plain file at the folder's path fail
    // here.
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        *why = QStringLiteral("Impossible d'écrire dans ") + folder;
        return -1;
    }
    const QByteArray file = QFile::encodeName(name);
    // There is no O_TRUNC: emptying waits until the checks below, so a file that does not belong
    // to the part alone is never cut. O_NONBLOCK keeps the open from blocking on a pipe at that
    // name.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0);
    int fd = ::openat(dir, file.constData(), flags, 0644);
    // ELOOP here means the name is a link. Only the link is unlinked, and the file is recreated
    // with O_EXCL, so a link put back in the meantime makes the open fail instead of being
    // followed.
    if (fd < 0 && errno == ELOOP && ::unlinkat(dir, file.constData(), 0) == 0)
        fd = ::openat(dir, file.constData(), flags | O_EXCL, 0644);
    ::close(dir);
    struct stat st{};
    // A link count of 1 rejects a hard link to a file elsewhere, which appending or truncating
    // would also change.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)) {
        ::close(fd);
        *why = folder + QLatin1Char('/') + name + QStringLiteral(" n'est pas un fichier ordinaire : supprime-le");
        return -1;
    }
    if (fd < 0 || (!append && ::ftruncate(fd, 0) != 0)) {
        if (fd >= 0)
            ::close(fd);
        *why = QStringLiteral("Impossible d'écrire dans ") + folder;
        return -1;
    }
    return fd;
}

qint64 diskFree(const QString &folder)
{
    // Free space is read fresh on each call; -1 when the volume cannot be read, which roomFor()
    // treats as no limit.
    QStorageInfo storage(folder);
    storage.refresh();
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

// "bytes 100-999/1000": the first byte and the whole length (-1 when "*").
struct ContentRange
{
    bool valid = false;
    qint64 first = -1;
    qint64 total = -1;
};

ContentRange contentRange(const QByteArray &header)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+(?:(\\d+)-(\\d+)|\\*)/(\\d+|\\*)\\s*$"));
    const QRegularExpressionMatch m = pattern.match(QString::fromLatin1(header));
    ContentRange out;
    if (!m.hasMatch())
        return out;
    out.valid = true;
    out.first = m.captured(1).isEmpty() ? -1 : m.captured(1).toLongLong();
    out.total = m.captured(3) == QLatin1String("*") ? -1 : m.captured(3).toLongLong();
    return out;
}

QString roomMessage(qint64 needed, qint64 available)
{
    // A negative availability is shown as 0.
    return QStringLiteral("Pas assez de place sur le disque : le modèle demande %1, il reste %2")
        .arg(SpeechModels::sizeText(needed), SpeechModels::sizeText(std::max<qint64>(available, 0)));
}

} // namespace

// One download: its model, its stop and what it learnt of the file.
struct ModelDownload::Run
{
    SpeechModels::Model model;
    QString finalPath;
    QString partPath;
    // Each run has its own stop, so cancelling one never stops the requests of a later run.
    std::shared_ptr<Net::Stop> stop = std::make_shared<Net::Stop>();
    // Atomic because the pool thread hashing the file reads it as its stop flag.
    std::atomic<bool> cancelled{false};
};

ModelDownload::ModelDownload(QString dataFolder, QObject *parent)
    : QObject(parent), dataFolder_(std::move(dataFolder)), freeSpace_(diskFree)
{
}

ModelDownload::~ModelDownload()
{
    // Stops a running download; the part stays on disk for a later resume.
    cancel();
}

bool ModelDownload::ready(const QString &id) const
{
    return !SpeechModels::readyPath(dataFolder_, id).isEmpty();
}

qint64 ModelDownload::partBytes(const QString &id) const
{
    return sizeOf(partOf(SpeechModels::filePath(dataFolder_, SpeechModels::find(id))));
}

bool ModelDownload::discard(const QString &id)
{
    const SpeechModels::Model &model = SpeechModels::find(id);
    // Refused while this model is downloading, or when it has no part to delete.
    if ((running_ && modelId_ == model.id) || partBytes(model.id) <= 0)
        return false;
    const qint64 bytes = partBytes(model.id);
    if (!QFile::remove(partOf(SpeechModels::filePath(dataFolder_, model))))
        return false;
    Log::write(kArea + QStringLiteral("téléchargement partiel du modèle ") + model.id + QStringLiteral(" supprimé (")
               + SpeechModels::sizeText(bytes) + QLatin1Char(')'));
    // The shown failure and count are cleared only when the idle state was about this model.
    if (!running_ && modelId_ == model.id) {
        failure_.clear();
        received_ = 0;
    }
    Q_EMIT changed();
    return true;
}

bool ModelDownload::start(const QString &id)
{
    // Only one download at a time, and none for a model already in place.
    if (running_ || ready(id))
        return false;
    auto run = std::make_shared<Run>();
    run->model = SpeechModels::find(id);
    run->finalPath = SpeechModels::filePath(dataFolder_, run->model);
    run->partPath = partOf(run->finalPath);
    current_ = run;
    modelId_ = run->model.id;
    running_ = true;
    verifying_ = false;
    failure_.clear();
    // Progress starts from the part already on disk, so a resume shows its earlier bytes.
    received_ = partBytes(modelId_);
    total_ = 0;
    shown_.invalidate();
    Q_EMIT changed();
    Log::write(kArea + QStringLiteral("téléchargement du modèle ") + run->model.id);
    // Both continuations swallow the result and any exception; fetch() reports through end()
    // alone.
    fetch(QPointer<ModelDownload>(this), run).then([] {}, [](const std::exception &) {});
    return true;
}

void ModelDownload::cancel()
{
    // Copied first because current_ is reset below, and the run must outlive that to take its
    // flags.
    const std::shared_ptr<Run> run = current_;
    if (!run)
        return;
    run->cancelled = true;
    // The stop ends the network stream; the flag makes fetch() and the hashing loop leave without
    // calling end().
    run->stop->stop();
    current_.reset();
    running_ = false;
    verifying_ = false;
    // The count comes from the part file, which is kept.
    received_ = partBytes(run->model.id);
    Log::write(kArea + QStringLiteral("téléchargement du modèle ") + run->model.id + QStringLiteral(" annulé, ")
               + SpeechModels::sizeText(received_) + QStringLiteral(" gardés pour la reprise"));
    Q_EMIT changed();
}

void ModelDownload::progress(qint64 received, qint64 total)
{
    received_ = received;
    total_ = total;
    // A fast line brings pieces by the hundred each second: the views need a few.
    if (shown_.isValid() && shown_.elapsed() < 100 && received != total)
        return;
    // Views get at most about ten updates a second, but the last piece, where received equals
    // total, always gets through so the view reaches the end.
    shown_.start();
    Q_EMIT changed();
}

void ModelDownload::end(std::shared_ptr<Run> run, const QString &failure)
{
    // A run that was cancelled, or replaced by a later start(), no longer matches current_ and
    // changes nothing.
    if (current_ != run)
        return;
    current_.reset();
    running_ = false;
    verifying_ = false;
    failure_ = failure;
    // Success counts the final file; a failure counts what remains in the part for the resume.
    received_ = failure.isEmpty() ? sizeOf(run->finalPath) : partBytes(run->model.id);
    if (failure.isEmpty())
        Log::write(kArea + QStringLiteral("modèle ") + run->model.id + QStringLiteral(" téléchargé et vérifié (")
                   + SpeechModels::sizeText(received_) + QLatin1Char(')'));
    else
        Log::write(kArea + QStringLiteral("téléchargement du modèle ") + run->model.id + QStringLiteral(" échoué (")
                   + failure + QLatin1Char(')'));
    // The recogniser rereads its model only after a verified success, before the views and
    // finished() listeners are told.
    if (failure.isEmpty())
        LocalRecogniser::shared()->refreshModel();
    Q_EMIT changed();
    if (failure.isEmpty())
        Q_EMIT finished(run->model.id);
}

QByteArray ModelDownload::sha1Of(const QString &path, const std::atomic<bool> *stop)
{
    // O_NOFOLLOW: a link at the part's name is not hashed through; the open fails, and the empty
    // result means unreadable.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0)
            ::close(fd);
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Reads in 1 MiB blocks and checks the stop flag before each one, so a cancel ends the hashing
    // within one block.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (stop && stop->load())
            return {};
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    // toHex gives 40 lowercase hex characters, compared byte for byte with the table's value,
    // which fetch() requires to be 40 long.
    return hash.result().toHex();
}

QString ModelDownload::roomFor(qint64 total, qint64 have) const
{
    // Only the missing bytes count, e.g. a total of 1000 with 400 in the part needs 600, plus
    // kMargin free.
    const qint64 needed = std::max<qint64>(total - have, 0);
    const qint64 available = freeSpace_ ? freeSpace_(SpeechModels::folder(dataFolder_)) : -1;
    // When free space is unknown (-1), the download goes ahead.
    if (available >= 0 && available < needed + kMargin)
        return roomMessage(needed, available);
    return {};
}

// One request for the rest of the file (or the whole of it), written to the
// ".part". Kept free of loops and early returns across its suspension: the
// compiler's coroutines are not to be trusted with them.
QCoro::Task<ModelDownload::Attempt> ModelDownload::attempt(QPointer<ModelDownload> self, std::shared_ptr<Run> given)
{
    const std::shared_ptr<Run> run = std::move(given);
    // The state the callbacks share is kept in shared_ptrs, so the lambdas copied into
    // Net::Streaming and this frame see the same values.
    auto out = std::make_shared<Attempt>();
    auto part = std::make_shared<QFile>(run->partPath);
    // have is the part's size at the start; accept resets it to 0 when the server sends the whole
    // file.
    auto have = std::make_shared<qint64>(sizeOf(run->partPath));
    auto written = std::make_shared<qint64>(0);
    const QString folder = SpeechModels::folder(self->dataFolder_);

    QNetworkRequest request = Net::request(SpeechModels::url(run->model));
    // Resumes from the first missing byte, e.g. "bytes=1048576-" after 1 MiB.
    if (*have > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(*have) + '-');
    Net::Streaming streaming;
    streaming.idle = 30;
    streaming.window = 60;
    streaming.minRate = 4096;
    streaming.accept = [self, run, out, part, have, folder](const Net::Reply &head) -> bool {
        const ContentRange range = contentRange(head.header("Content-Range"));
        const QByteArray lengthHeader = head.header("Content-Length");
        const qint64 length = lengthHeader.isEmpty() ? -1 : lengthHeader.toLongLong();
        if (head.status == 416) {
            // Asked past the end: what is there may be the whole file.
            out->kind = range.valid && range.total == *have ? Attempt::Complete : Attempt::Restart;
            return false;
        }
        if (head.status == 206 && *have > 0) {
            // The range must begin exactly at the held size; any other offset would join the wrong
            // bytes, so the download restarts instead.
            if (!range.valid || range.first != *have) {
                out->kind = Attempt::Restart;
                return false;
            }
            // The total comes from Content-Range, otherwise held plus Content-Length (400 held and
            // 600 sent give 1000), otherwise 0 for unknown.
            out->total = range.total > 0 ? range.total : (length >= 0 ? *have + length : 0);
        } else if (head.status == 200 || head.status == 206) {
            // The server ignored the range: the file comes whole, from its start.
            *have = 0;
            // Without a Content-Length this is -1, which skips both the size check and the room
            // check below.
            out->total = length;
        } else {
            out->kind = Attempt::Failed;
            out->failure = QStringLiteral("Le serveur des modèles a répondu ") + QString::number(head.status);
            return false;
        }
        // Once the object is gone, nothing is opened and the body is refused.
        if (!self)
            return false;
        // A total beyond the model's most is refused before the part is touched.
        if (out->total > run->model.most) {
            out->kind = Attempt::Failed;
            out->failure = QStringLiteral("Le serveur des modèles annonce %1, plus que le modèle (%2) : rien n'a été écrit")
                               .arg(SpeechModels::sizeText(out->total), SpeechModels::sizeText(run->model.bytes));
            return false;
        }
        const QString room = out->total > 0 ? self->roomFor(out->total, *have) : QString();
        if (!room.isEmpty()) {
            out->kind = Attempt::Failed;
            out->failure = room;
            return false;
        }
        QString why;
        // Appends when resuming; otherwise the part is opened empty.
        const int fd = openConfined(folder, QFileInfo(run->partPath).fileName(), *have > 0, &why);
        if (fd < 0 || !part->open(fd, QIODevice::WriteOnly | (*have > 0 ? QIODevice::Append : QIODevice::OpenMode{}),
                                  QFileDevice::AutoCloseHandle)) {
            if (fd >= 0)
                ::close(fd);
            out->kind = Attempt::Failed;
            out->failure = why.isEmpty() ? QStringLiteral("Impossible d'écrire dans ") + folder : why;
            return false;
        }
        // The first progress report, from the held bytes, comes before any body arrives.
        self->progress(*have, std::max<qint64>(out->total, 0));
        return true;
    };
    streaming.write = [self, run, out, part, have, written, folder](const QByteArray &piece) -> bool {
        // Whatever the server said of the length, nothing past what the model
        // can be is taken: the disk is not filled on a server's word.
        if (*have + *written + piece.size() > run->model.most) {
            out->kind = Attempt::Failed;
            out->overrun = true;
            out->failure = QStringLiteral("Le serveur des modèles envoie plus que le modèle (%1) ; "
                                          "le fichier reçu a été supprimé")
                               .arg(SpeechModels::sizeText(run->model.bytes));
            return false;
        }
        // A short write stops the stream, which on a full disk is the usual cause.
        if (part->write(piece) != piece.size()) {
            out->kind = Attempt::Failed;
            out->failure = QStringLiteral("Écriture impossible dans ") + folder + QStringLiteral(" (disque plein ?)");
            return false;
        }
        *written += piece.size();
        if (self)
            self->progress(*have + *written, std::max<qint64>(out->total, 0));
        return true;
    };

    QString broken;
    try {
        QCoro::Task<Net::Streamed> task = Net::stream(request, std::move(streaming), run->stop);
        co_await std::move(task);
    } catch (const NetworkError &error) {
        broken = error.description();
    }
    // Closed before any check, so the size read below counts every byte written.
    part->close();
    // An overrun leaves no part behind, so the next try starts from zero.
    if (out->overrun)
        QFile::remove(run->partPath);
    if (self && run->cancelled) {
        // The last bytes reached the disk only now: the views count them.
        self->received_ = sizeOf(run->partPath);
        Q_EMIT self->changed();
    }
    // A stream that broke with no failure of its own keeps its part for a resume; Received here
    // means accept and write raised no objection.
    if (out->kind == Attempt::Received && !broken.isEmpty()) {
        out->kind = Attempt::Failed;
        out->failure = QStringLiteral("Téléchargement interrompu : ") + broken
            + QStringLiteral(". Il reprendra là où il s'est arrêté.");
    } else if (out->kind == Attempt::Received && out->total > 0 && sizeOf(run->partPath) != out->total) {
        out->kind = Attempt::Failed;
        out->failure = QStringLiteral("Téléchargement interrompu avant la fin. Il reprendra là où il s'est arrêté.");
    }
    co_return *out;
}

QCoro::Task<void> ModelDownload::fetch(QPointer<ModelDownload> self, std::shared_ptr<Run> given)
{
    // Owned by the frame itself, whatever becomes of the caller's copy.
    const std::shared_ptr<Run> run = std::move(given);
    const QString folder = SpeechModels::folder(self->dataFolder_);
    QString refusal;
    const QUrl table = SpeechModels::tableAddress();
    // With no table address, the model entry already known is used as it is.
    if (!table.isEmpty()) {
        // The checksum the file must have comes with the table: read afresh.
        QString unread;
        try {
            QCoro::Task<Net::Reply> asking = Net::send(Net::request(table), "GET", {},
                                                       Net::Timeouts{.total = 30, .idle = 15, .maxBytes = 4 << 20});
            const Net::Reply reply = co_await std::move(asking);
            if (reply.status != 200)
                unread = QStringLiteral("réponse ") + QString::number(reply.status);
            else
                SpeechModels::applyTable(reply.body);
        } catch (const NetworkError &error) {
            unread = error.description();
        }
        // Cancelled or destroyed while the table loaded: it leaves without end(), because cancel()
        // has already reset the state.
        if (!self || run->cancelled)
            co_return;
        if (!unread.isEmpty())
            refusal = QStringLiteral("Table des modèles illisible (") + unread + QLatin1Char(')');
        // Looked up again, so that the size and checksum of a freshly applied table take effect.
        run->model = SpeechModels::find(run->model.id);
    }
    if (!refusal.isEmpty()) {
    } else if (!QDir().mkpath(folder)) {
        refusal = QStringLiteral("Impossible de créer le dossier ") + folder;
    } else if (run->model.sha1.size() != 40 || run->model.bytes <= 0) {
        refusal = QStringLiteral("Modèle absent de la table des modèles");
    } else {
        // Room is checked against the table's size before any request; attempt() checks again with
        // the size the server announces.
        refusal = self->roomFor(run->model.bytes, sizeOf(run->partPath));
    }
    if (!refusal.isEmpty()) {
        self->end(run, refusal);
        co_return;
    }

    // Named tasks and futures: the compiler mishandles temporaries across co_await.
    QCoro::Task<Attempt> asked = attempt(self, run);
    Attempt first = co_await std::move(asked);
    if (first.kind == Attempt::Restart && self && !run->cancelled) {
        // A resume the server cannot serve starts over, once.
        QFile::remove(run->partPath);
        QCoro::Task<Attempt> again = attempt(self, run);
        first = co_await std::move(again);
        // A second Restart becomes a failure, so there are at most two requests.
        if (first.kind == Attempt::Restart)
            first = Attempt{Attempt::Failed, 0, QStringLiteral("Le serveur des modèles ne reprend pas le téléchargement")};
    }
    if (!self || run->cancelled)
        co_return;
    if (first.kind == Attempt::Failed) {
        self->end(run, first.failure);
        co_return;
    }

    // Views can show a checking state while the hash runs off the main thread.
    self->verifying_ = true;
    Q_EMIT self->changed();
    const QString partPath = run->partPath;
    const std::atomic<bool> *stop = &run->cancelled;
    // `run` keeps the flag alive while the pool hashes.
    QFuture<QByteArray> hashing = QtConcurrent::run([partPath, stop, run] { return sha1Of(partPath, stop); });
    const QByteArray sha1 = co_await hashing;
    if (!self || run->cancelled)
        co_return;
    QString failure;
    // A wrong or unreadable file is deleted, so the next start begins from zero instead of
    // resuming wrong bytes.
    if (sha1 != run->model.sha1) {
        QFile::remove(run->partPath);
        failure = sha1.isEmpty() ? QStringLiteral("Fichier reçu illisible ; il a été supprimé")
                                 : QStringLiteral("Le fichier reçu n'est pas le modèle attendu (empreinte SHA-1 "
                                                  "différente) ; il a été supprimé");
    } else if (::rename(QFile::encodeName(run->partPath).constData(), QFile::encodeName(run->finalPath).constData())
               != 0) {
        // Renamed in place, a link at the final name replaced, never followed.
        failure = QStringLiteral("Impossible de placer le modèle dans ") + folder;
    }
    // An empty failure means success: end() logs it, refreshes the recogniser and emits
    // finished().
    self->end(run, failure);
}
