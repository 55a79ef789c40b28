/*
 * Keeps one settings domain as a JSON object in a file, with an in-memory copy that every read
 * uses under mutex_. The constructor loads the file once. Each set or remove changes the copy
 * first, then takes an exclusive lock on a sibling ".lock" file, rereads the file, applies only
 * that one key and saves the result atomically, so keys changed by other processes meanwhile
 * survive. A file that cannot be parsed is renamed aside; if the rename fails, held_ stops every
 * later write so the user's bytes stay as they are.
 */
#include "model/Defaults.h"

#include "core/Log.h"
#include "core/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>
#include <QStandardPaths>

#include <cmath>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Serialises read-merge-write cycles between processes on one domain file.
class FileLock
{
public:
    // The lock file is created with owner-only permissions. If it cannot be opened, fd_ stays -1
    // and the caller goes on without any lock. flock waits until other holders release theirs.
    explicit FileLock(const QString &path)
    {
        fd_ = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~FileLock()
    {
        if (fd_ >= 0) {
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
    }

private:
    // -1 means no lock is held, and the destructor then does nothing.
    int fd_ = -1;
};

} // namespace

// Created on the first call and never deleted, so no destructor runs for it at exit.
Defaults &Defaults::standard()
{
    static Defaults *instance = new Defaults(QString::fromLatin1(kAppDomain));
    return *instance;
}

QString Defaults::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Ombry Voice");
}

Defaults::Defaults(const QString &domain, const QString &folder)
    : domain_(domain)
    , folder_(folder)
{
    // A missing or valid file is read without any lock. Only an unreadable one takes the lock, and
    // it is read a second time under that lock before anything is renamed.
    if (readFile(cache_) == FileState::Unreadable) {
        // The former identity's file is only read, then removed: no lock of that name.
        std::optional<FileLock> fileLock;
        if (domain_ != QLatin1String(kFormerDomain))
            fileLock.emplace(filePath());
        // Another process may have replaced it meanwhile.
        if (readFile(cache_) == FileState::Unreadable)
            setAside();
    }
}

QString Defaults::filePath() const
{
    return folder_ + QLatin1Char('/') + domain_ + QStringLiteral(".json");
}

bool Defaults::exists() const
{
    return QFileInfo::exists(filePath());
}

// out is cleared first, so a Missing or Unreadable result always leaves an empty object. A
// dangling symbolic link is not counted as missing: it goes on to the reader, and a failed read
// there is Unreadable, which makes callers set it aside.
Defaults::FileState Defaults::readFile(QJsonObject &out) const
{
    out = {};
    const QFileInfo info(filePath());
    if (!info.exists() && !info.isSymLink())
        return FileState::Missing;
    // Only a regular file: a FIFO or a device in its place would hang the start.
    const std::optional<QByteArray> data = PrivateFiles::readData(filePath(), PrivateFiles::kMaxSettingsBytes);
    if (!data)
        return FileState::Unreadable;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return FileState::Unreadable;
    out = doc.object();
    return FileState::Read;
}

// After a successful rename, the next write starts a fresh file. After a failed one, held_ is set
// and stays set until removeDomain clears it.
void Defaults::setAside()
{
    const QString path = filePath();
    const QString name = QFileInfo(path).fileName();
    const QString target = PrivateFiles::setAsideName(path);
    if (QFile::rename(path, target)) {
        Log::write(QStringLiteral("réglages: %1 illisible, mis de côté sous %2, réglages par défaut")
                       .arg(name, QFileInfo(target).fileName()));
    } else {
        // Keep the user's bytes rather than a file holding only the next change.
        held_ = true;
        Log::write(QStringLiteral("réglages: %1 illisible et impossible à mettre de côté, il ne sera pas réécrit")
                       .arg(name));
    }
}

QJsonValue Defaults::object(const QString &key) const
{
    QMutexLocker lock(&mutex_);
    return cache_.value(key);
}

QJsonObject Defaults::all() const
{
    QMutexLocker lock(&mutex_);
    return cache_;
}

// Accepts true and false, and also the numbers 0 and 1 as false and true. The values 2, 0.5 or a
// string give nullopt.
std::optional<bool> Defaults::boolean(const QString &key) const
{
    const QJsonValue v = object(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d == 0 || d == 1)
            return d == 1;
    }
    return std::nullopt;
}

// Only whole numbers within about ±9.2e18, the qint64 range, come back. 3.0 gives 3, while 3.5 and
// 1e19 give nullopt.
std::optional<qint64> Defaults::integer(const QString &key) const
{
    const QJsonValue v = object(key);
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (std::trunc(d) != d || std::abs(d) > 9.2e18)
        return std::nullopt;
    return v.toInteger(qint64(d));
}

std::optional<double> Defaults::number(const QString &key) const
{
    const QJsonValue v = object(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

// Numbers are turned into text: 42.0 gives "42", and 0.1 gives "0.1", the shortest form that reads
// back as the same double. Booleans, arrays and objects give nullopt.
std::optional<QString> Defaults::string(const QString &key) const
{
    const QJsonValue v = object(key);
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (std::trunc(d) == d && std::abs(d) < 9.2e18)
            return QString::number(v.toInteger(qint64(d)));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

// A single non-string element makes the whole result nullopt rather than a partial list. An empty
// array gives an empty list.
std::optional<QStringList> Defaults::stringArray(const QString &key) const
{
    const QJsonValue v = object(key);
    if (!v.isArray())
        return std::nullopt;
    QStringList out;
    for (const QJsonValue &item : v.toArray()) {
        if (!item.isString())
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

void Defaults::set(const QString &key, const QJsonValue &value)
{
    write(key, value, false);
}

void Defaults::remove(const QString &key)
{
    write(key, {}, true);
}

// The cache changes even when the file is held or the write fails, so this run still sees the new
// value.
void Defaults::write(const QString &key, const QJsonValue &value, bool removal)
{
    QMutexLocker lock(&mutex_);
    if (removal)
        cache_.remove(key);
    else
        cache_.insert(key, value);
    if (held_)
        return;
    // The lambda is true when the change is on disk, or when the file has just been held and
    // setAside has already logged it.
    const auto written = [&] {
        if (!QDir().mkpath(folder_))
            return false;
        FileLock fileLock(filePath());
        // Merge into what is on disk now: another process may have written meanwhile.
        QJsonObject fresh;
        if (readFile(fresh) == FileState::Unreadable) {
            setAside();
            if (held_)
                return true; // already said
        }
        if (removal)
            fresh.remove(key);
        else
            fresh.insert(key, value);
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // or short write leaves the previous file whole.
        QSaveFile out(filePath());
        if (!out.open(QIODevice::WriteOnly))
            return false;
        const QByteArray data = QJsonDocument(fresh).toJson(QJsonDocument::Indented);
        if (out.write(data) != data.size()) {
            out.cancelWriting();
            return false;
        }
        return out.commit();
    }();
    // Said once per run of failures: a slider may write many times in a row.
    if (!written && !failing_)
        Log::write(QStringLiteral("réglages: %1.json non écrit").arg(domain_));
    // A success clears failing_, so the next failure after it is logged again.
    failing_ = !written;
}

void Defaults::removeDomain()
{
    QMutexLocker lock(&mutex_);
    // Nothing is merged, so no lock: taking one would create a file of the
    // domain's name at the very moment the domain goes away.
    QFile::remove(filePath());
    QFile::remove(filePath() + QStringLiteral(".lock"));
    cache_ = {};
    // Clearing held_ lets a later write create a new file for the domain.
    held_ = false;
}
