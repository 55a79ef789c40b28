#include "core/Log.h"

#include "core/PrivateFiles.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxSizeAtStart = 2000000;
constexpr size_t kMaxWaiting = 1000;

class Writer
{
public:
    void push(QDateTime when, QString message)
    {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable()) {
            stopping_ = false;
            thread_ = std::thread([this] { run(); });
            static bool registered = false;
            if (!registered) {
                registered = true;
                std::atexit([] { Log::shutdown(); });
            }
        }
        // Lines from before the folder is known wait for it, within reason.
        if (folder_.isEmpty() && queue_.size() >= kMaxWaiting)
            return;
        queue_.emplace_back(std::move(when), std::move(message));
        ++queued_;
        wake_.notify_one();
    }

    void setFolder(const QString &folder)
    {
        std::unique_lock lock(mutex_);
        folder_ = folder;
        wake_.notify_one();
    }

    QString folder()
    {
        std::unique_lock lock(mutex_);
        return folder_;
    }

    void waitUntilWritten()
    {
        std::unique_lock lock(mutex_);
        const quint64 target = queued_;
        // Without a folder nothing can be written: no one waits for it.
        done_.wait(lock, [&] { return written_ >= target || !thread_.joinable() || folder_.isEmpty(); });
    }

    void shutdown()
    {
        std::thread worker;
        {
            std::unique_lock lock(mutex_);
            if (!thread_.joinable())
                return;
            stopping_ = true;
            wake_.notify_one();
            worker = std::move(thread_);
        }
        worker.join();
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || (!queue_.empty() && !folder_.isEmpty()); });
            while (!queue_.empty() && !folder_.isEmpty()) {
                auto [when, message] = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                append(when, message);
                // Said after the line that found it, in the new journal.
                if (!pending_.isEmpty())
                    append(QDateTime::currentDateTimeUtc(), std::exchange(pending_, QString()));
                lock.lock();
                ++written_;
            }
            done_.notify_all();
            if (stopping_)
                break;
        }
    }

    void append(const QDateTime &when, const QString &message)
    {
        const QByteArray line = (when.toString(Qt::ISODateWithMs) + QLatin1Char(' ') + message
                                 + QLatin1Char('\n')).toUtf8();
        if (!ensureOpen())
            return;
        const char *data = line.constData();
        qsizetype left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            // A full disk or a vanished volume, or a write that takes nothing
            // (asking again would spin): the line is dropped.
            if (n <= 0)
                return;
            data += n;
            left -= n;
        }
    }

    bool ensureOpen()
    {
        if (fd_ >= 0) {
            // Erasing all data removes the file while we hold it: start a new one.
            struct stat st {};
            if (::fstat(fd_, &st) == 0 && st.st_nlink > 0)
                return true;
            ::close(fd_);
            fd_ = -1;
        } else if (openedOnce_) {
            return false; // the first open of this run failed: the run stays silent
        }
        const QString file = Log::path();
        const QByteArray native = QFile::encodeName(file);
        if (!openedOnce_) {
            struct stat st {};
            if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kMaxSizeAtStart)
                ::unlink(native.constData());
        } else {
            PrivateFiles::makeFolder(QFileInfo(file).absolutePath());
        }
        openedOnce_ = true;
        // Owner-only: the log names applications and failures; a file left by an
        // earlier version loses its wider mode.
        // Never through a link, nor into a FIFO or a file with another name: the
        // journal is a file of the data folder and nothing else.
        fd_ = openOwn(native);
        if (fd_ == kNotOurs) {
            // Something else under the journal's name (a link, a FIFO, a folder, a
            // file with another name): moved aside like any such data file, and a
            // new journal takes its place.
            const QString aside = PrivateFiles::setAsideName(file);
            fd_ = ::rename(native.constData(), QFile::encodeName(aside).constData()) == 0 ? openOwn(native) : -1;
            if (fd_ >= 0)
                pending_ = QStringLiteral("journal: journal.log n'était pas un fichier du programme, mis de côté sous ")
                           + QFileInfo(aside).fileName();
        }
        if (fd_ < 0) {
            fd_ = -1;
            return false;
        }
        return true;
    }

    // The journal's own file, opened for appending; kNotOurs when its name is taken
    // by anything else, -1 on another failure.
    static int openOwn(const QByteArray &native)
    {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0)
            return errno == ELOOP || errno == EISDIR || errno == ENXIO ? kNotOurs : -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            ::close(fd);
            return -1;
        }
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
            ::close(fd);
            return kNotOurs;
        }
        if (st.st_mode & 077)
            ::fchmod(fd, st.st_mode & 07700);
        return fd;
    }

    static constexpr int kNotOurs = -2;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::pair<QDateTime, QString>> queue_;
    std::thread thread_;
    bool stopping_ = false;
    QString folder_;
    quint64 queued_ = 0;
    quint64 written_ = 0;
    // Touched by the writer thread only.
    int fd_ = -1;
    bool openedOnce_ = false;
    QString pending_;
};

Writer &writer()
{
    // Never destroyed: lines may still arrive while other statics are torn down.
    static Writer *instance = new Writer;
    return *instance;
}

// Enough for every failure of a busy minute, however late its line is written.
constexpr size_t kServiceTextsKept = 256;

struct ServiceTexts
{
    std::mutex mutex;
    std::deque<QString> recent;
};

ServiceTexts &serviceTexts()
{
    static auto *texts = new ServiceTexts;
    return *texts;
}

// Where a reply text may end: not inside a word.
bool endsThere(const QString &message, qsizetype at)
{
    return at >= message.size() || !message.at(at).isLetterOrNumber();
}

} // namespace

namespace Log {

void noteServiceText(const QString &text)
{
    ServiceTexts &texts = serviceTexts();
    std::lock_guard lock(texts.mutex);
    texts.recent.push_back(text);
    if (texts.recent.size() > kServiceTextsKept)
        texts.recent.pop_front();
}

QString withoutServiceText(const QString &message)
{
    // " : erreur 502 " and the service's text after it, which may echo what was
    // sent: the user's words. The journal keeps the service and the status and
    // whatever the caller wrote after that text; a status 0 is no reply and
    // carries the program's own words.
    static const QRegularExpression status(QStringLiteral(" : erreur [1-9]\\d\\d(?= |$)"));
    if (!message.contains(QLatin1String(" : erreur ")))
        return message;
    QStringList known;
    {
        ServiceTexts &texts = serviceTexts();
        std::lock_guard lock(texts.mutex);
        for (const QString &text : texts.recent)
            known.append(text);
    }
    // The longest first: a text that begins another must not cut it short.
    std::stable_sort(known.begin(), known.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });

    QString kept;
    qsizetype from = 0;
    QRegularExpressionMatchIterator found = status.globalMatch(message);
    while (found.hasNext()) {
        const QRegularExpressionMatch m = found.next();
        if (m.capturedStart() < from)
            continue;
        const qsizetype end = m.capturedEnd();
        kept += QStringView(message).mid(from, end - from);
        from = end;
        if (end >= message.size())
            break;
        for (const QString &text : std::as_const(known)) {
            // An empty text leaves the description's blank before the caller's
            // own blank or closing mark ("erreur 500 )"), not before its words.
            const bool ends = text.isEmpty() ? end + 1 >= message.size() || message.at(end + 1).isSpace()
                                                   || QStringLiteral(")],.;:!?»").contains(message.at(end + 1))
                                             : endsThere(message, end + 1 + text.size());
            if (ends && QStringView(message).mid(end + 1).startsWith(text)) {
                from = end + 1 + text.size();
                break;
            }
        }
    }
    kept += QStringView(message).mid(from);
    return kept;
}

void write(const QString &message)
{
    writer().push(QDateTime::currentDateTimeUtc(), withoutServiceText(message));
}

void setFolder(const QString &folder)
{
    writer().setFolder(folder);
}

QString path()
{
    const QString folder = writer().folder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/journal.log");
}

void waitUntilWritten()
{
    writer().waitUntilWritten();
}

void shutdown()
{
    writer().shutdown();
}

} // namespace Log
