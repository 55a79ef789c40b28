/*
 * Keeps the user's data files readable by their owner only, using raw POSIX calls. A write goes
 * through a 0600 temporary file in the target's folder, which is synced and then renamed over the
 * target, so the target holds either its old content or the new one. Deleting, changing modes,
 * listing and reading under a data folder first walk from the root with one descriptor per folder,
 * refusing links, foreign owners and odd components. They then act relative to the last folder's
 * descriptor, so each step works on the entry that was checked. A test fault held in an atomic
 * makes write() fail before it touches the disk.
 */
#include "core/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// When nonzero, write() fails with this errno at once; it is atomic, so a test may set it while
// another thread writes.
std::atomic<int> g_writeFault{0};

// A descriptor closed when it goes out of scope.
struct Fd
{
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // The object is move-only, and a moved-from object is left at -1, so only one owner closes the
    // descriptor.
    Fd(Fd &&o) noexcept : fd(std::exchange(o.fd, -1)) {}
    // Closes the descriptor this object held before taking the other's; self-assignment is
    // skipped, since it would close the descriptor it is about to keep.
    Fd &operator=(Fd &&o) noexcept
    {
        if (this != &o) {
            reset();
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    explicit operator bool() const { return fd >= 0; }
};

// Refuses a component that is empty (from "a//b" or a trailing slash), "." or "..", so a walk
// never climbs out of the root; an embedded NUL is refused so the C string is not cut short.
bool plainComponent(const QString &c)
{
    return !c.isEmpty() && c != QLatin1String(".") && c != QLatin1String("..") && !c.contains(QChar(0));
}

bool ownFolder(const struct stat &st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Requires a single link, so a hard link to a file that lives elsewhere is not treated as one of
// the program's files.
bool ownFile(const struct stat &st)
{
    return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

// The folder root/components… opened without following a link at any step.
Fd openFolder(const QString &root, const QStringList &components)
{
    // O_NOFOLLOW covers only root's last component; the earlier components of root resolve
    // normally.
    Fd dir(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return {};
    struct stat st {};
    if (::fstat(dir.fd, &st) != 0 || !ownFolder(st))
        return {};
    // Each step opens relative to the previous descriptor, so a folder higher up that is renamed
    // after its check cannot redirect the walk. Example: root "/d" with ["Audio"] opens "/d" and
    // then "Audio" through its descriptor.
    for (const QString &c : components) {
        if (!plainComponent(c))
            return {};
        Fd next(::openat(dir.fd, QFile::encodeName(c).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next || ::fstat(next.fd, &st) != 0 || !ownFolder(st))
            return {};
        dir = std::move(next);
    }
    return dir;
}

// The folder that holds root/relative and the last component's name.
struct Place
{
    Fd folder;
    QByteArray name;
};

// Example: "Audio/x.wav" gives the folder root/Audio and the name "x.wav". An empty relative
// splits into one empty part and is refused.
std::optional<Place> place(const QString &root, const QString &relative)
{
    QStringList parts = relative.split(QLatin1Char('/'));
    if (parts.isEmpty() || !plainComponent(parts.last()))
        return std::nullopt;
    const QString last = parts.takeLast();
    Fd folder = openFolder(root, parts);
    if (!folder)
        return std::nullopt;
    return Place{std::move(folder), QFile::encodeName(last)};
}

// The file itself, opened without following a link and without blocking on a FIFO.
Fd openOwnedFile(const Place &at)
{
    // Type, owner and link count are checked on the opened descriptor, not on the name.
    Fd file(::openat(at.folder.fd, at.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.fd, &st) != 0 || !ownFile(st))
        return {};
    return file;
}

// Keeps the owner bits and the special bits and clears group and other: 0755 becomes 0700 and 0644
// becomes 0600. Nothing happens when no group or other bit is set.
void dropWideMode(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077))
        ::fchmod(fd, st.st_mode & 07700);
}

} // namespace

namespace PrivateFiles {

// The temporary file ".name.XXXXXX" sits in the target's own folder, so the rename stays within
// one file system; temporaryTarget() recognises such leftovers.
bool write(const QString &path, const QByteArray &data, int *error)
{
    int failure = 0;
    // Records the errno, or EIO when the failing step left none, and returns false.
    const auto fail = [&](int e) {
        failure = e ? e : EIO;
        if (error)
            *error = failure;
        return false;
    };
    if (const int injected = g_writeFault.load())
        return fail(injected);
    const QFileInfo info(path);
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                        + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        return fail(errno);
    // Sets 0600 explicitly instead of relying on the mode mkostemp chose.
    bool ok = ::fchmod(fd, 0600) == 0;
    int e = ok ? 0 : errno;
    qsizetype done = 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        // An interrupted write is retried. A write of zero bytes is taken as a full disk.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            e = n < 0 ? errno : ENOSPC;
            ok = false;
        } else {
            done += n;
        }
    }
    // The content reaches the disk before the rename, so after a crash the target name does not
    // point at data that was never written.
    if (ok && ::fsync(fd) != 0) {
        e = errno;
        ok = false;
    }
    // A failing close can report a delayed write error, so it counts when nothing failed before
    // it.
    if (::close(fd) != 0 && ok) {
        e = errno;
        ok = false;
    }
    if (ok && ::rename(tmpl.constData(), QFile::encodeName(path).constData()) != 0) {
        e = errno;
        ok = false;
    }
    // On any failure the temporary file is removed and the target keeps its old content.
    if (!ok) {
        ::unlink(tmpl.constData());
        return fail(e);
    }
    // Make the rename itself durable.
    const int dir = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is ignored, because the new content is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// mkpath creates missing parents with the umask's mode; only the last folder is tightened.
bool makeFolder(const QString &path)
{
    if (!QFileInfo(path).isDir() && !QDir().mkpath(path))
        return false;
    tighten(path);
    return true;
}

void tighten(const QString &path)
{
    // Opened without following a link, so a link planted in the folder cannot
    // make us change the mode of what it points at.
    Fd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return;
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || st.st_uid != ::geteuid())
        return;
    // Only folders and single-link regular files are changed. A device, a socket or a hard-linked
    // file keeps its mode.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink == 1))
        dropWideMode(fd.fd);
}

QString setAsideName(const QString &path)
{
    // "illisible-20261209T054848Z"
    const QString base = path + QStringLiteral(".illisible-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString target = base;
    // exists() is false for a dangling link, so isSymLink() is checked too, and no link is chosen
    // as the target. The first clash gives "-2".
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    return target;
}

bool isOwned(const QString &root, const QString &relative)
{
    const std::optional<Place> at = place(root, relative);
    return at && openOwnedFile(*at);
}

bool removeOwned(const QString &root, const QString &relative)
{
    const std::optional<Place> at = place(root, relative);
    if (!at)
        return false;
    struct stat st {};
    // The entry is checked without following a link and without being opened, then unlinked
    // through the same folder descriptor.
    if (::fstatat(at->folder.fd, at->name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !ownFile(st))
        return false;
    return ::unlinkat(at->folder.fd, at->name.constData(), 0) == 0;
}

bool removeOwnedPath(const QString &path)
{
    const QFileInfo info(path);
    // The file's own folder becomes the root, so that folder's last component must not be a link
    // either.
    return removeOwned(info.absolutePath(), info.fileName());
}

void tightenOwned(const QString &root, const QString &relative)
{
    if (relative.isEmpty()) {
        if (const Fd folder = openFolder(root, {}))
            dropWideMode(folder.fd);
        return;
    }
    const std::optional<Place> at = place(root, relative);
    if (!at)
        return;
    // A file is tried first. Otherwise relative is walked as a chain of folders, so "Audio"
    // tightens root/Audio.
    if (const Fd file = openOwnedFile(*at)) {
        dropWideMode(file.fd);
        return;
    }
    if (const Fd folder = openFolder(root, relative.split(QLatin1Char('/'))))
        dropWideMode(folder.fd);
}

namespace {

// Up to `size` bytes of an open regular file (fewer if it shrank meanwhile);
// none on a read error, with errno set.
std::optional<QByteArray> readAll(int fd, qint64 size)
{
    QByteArray data;
    // The buffer is sized from the earlier fstat, so a file that grew meanwhile is read only up to
    // that size.
    data.resize(qsizetype(size));
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        // An end of file before the expected size means the file shrank; what was read is kept.
        if (n == 0)
            break;
        done += n;
    }
    data.truncate(done);
    return data;
}

} // namespace

std::optional<QByteArray> readOwned(const QString &root, const QString &relative, qint64 maxBytes)
{
    const std::optional<Place> at = place(root, relative);
    if (!at)
        return std::nullopt;
    const Fd file = openOwnedFile(*at);
    struct stat st {};
    // The size bound is checked on the opened file before any memory is set aside for its content.
    if (!file || ::fstat(file.fd, &st) != 0 || st.st_size > maxBytes)
        return std::nullopt;
    return readAll(file.fd, st.st_size);
}

QStringList ownedFiles(const QString &root, const QString &relative)
{
    Fd folder = openFolder(root, relative.isEmpty() ? QStringList() : relative.split(QLatin1Char('/')));
    if (!folder)
        return {};
    // fdopendir takes the descriptor over and closedir closes it, so it gets a duplicate while
    // folder keeps its own for fstatat.
    DIR *listing = ::fdopendir(::dup(folder.fd));
    if (!listing)
        return {};
    QStringList names;
    while (const dirent *entry = ::readdir(listing)) {
        struct stat st {};
        // Each entry is checked by name without following links. "." and ".." fail the
        // regular-file test, and so do links and hard-linked files.
        if (::fstatat(folder.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && ownFile(st))
            names.append(QFile::decodeName(entry->d_name));
    }
    ::closedir(listing);
    // Sorted because readdir's order depends on the file system.
    names.sort();
    return names;
}

bool removeOwnedFolder(const QString &root, const QString &relative)
{
    QStringList parts = relative.split(QLatin1Char('/'));
    if (parts.isEmpty() || !plainComponent(parts.last()))
        return false;
    // Single failed removals are ignored here; anything left behind makes the final removal of the
    // folder fail.
    for (const QString &name : ownedFiles(root, relative))
        removeOwned(root, relative + QLatin1Char('/') + name);
    const QString last = parts.takeLast();
    const Fd parent = openFolder(root, parts);
    if (!parent)
        return false;
    const QByteArray name = QFile::encodeName(last);
    struct stat st {};
    if (::fstatat(parent.fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!ownFolder(st))
        return false;
    // Only when empty: what the program did not put there stays.
    return ::unlinkat(parent.fd, name.constData(), AT_REMOVEDIR) == 0;
}

bool ensureOwnFolder(const QString &root, const QString &name)
{
    if (!plainComponent(name) || name.contains(QLatin1Char('/')))
        return false;
    const Fd parent = openFolder(root, {});
    if (!parent)
        return false;
    const QByteArray native = QFile::encodeName(name);
    struct stat st {};
    if (::fstatat(parent.fd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (ownFolder(st)) {
            if (const Fd folder = openFolder(root, {name}))
                dropWideMode(folder.fd);
            return true;
        }
        // Not ours to write into: moved out of the way, never followed.
        const QString aside = QFileInfo(setAsideName(root + QLatin1Char('/') + name)).fileName();
        // The aside name stays in the same folder, so renameat works through parent's descriptor.
        if (::renameat(parent.fd, native.constData(), parent.fd, QFile::encodeName(aside).constData()) != 0)
            return false;
    }
    // The umask can narrow mkdirat's 0700 but never widen it. EEXIST is accepted, and the final
    // walk decides whether what stands there is a real folder of the user's.
    if (::mkdirat(parent.fd, native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return bool(openFolder(root, {name}));
}

std::optional<QByteArray> readData(const QString &path, qint64 maxBytes, int *error)
{
    const auto fail = [error](int e) -> std::optional<QByteArray> {
        if (error)
            *error = e;
        return std::nullopt;
    };
    // Not blocking: a FIFO opened for reading would wait for a writer.
    const Fd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file)
        return fail(errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
        return fail(errno);
    // Links are followed here, unlike in the owned-file functions, but the type is checked on the
    // opened file: a folder, FIFO or device gives EINVAL.
    if (!S_ISREG(st.st_mode))
        return fail(EINVAL);
    if (st.st_size > maxBytes)
        return fail(EFBIG);
    std::optional<QByteArray> data = readAll(file.fd, st.st_size);
    if (!data)
        return fail(errno);
    return data;
}

QString temporaryTarget(const QString &fileName)
{
    // "." + target + "." + the six characters mkostemp() puts in place of XXXXXX.
    if (fileName.size() < 9 || !fileName.startsWith(QLatin1Char('.')) || fileName.at(fileName.size() - 7) != QLatin1Char('.'))
        return {};
    // The six template characters must be ASCII letters or digits. Example: ".history.json.a1B2c3"
    // has 20 characters and a '.' at index 13, and mid(1, 12) gives "history.json". The minimum
    // length of 9 leaves at least one character of name.
    for (qsizetype i = fileName.size() - 6; i < fileName.size(); ++i) {
        const QChar c = fileName.at(i);
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return {};
    }
    return fileName.mid(1, fileName.size() - 8);
}

void setWriteFault(int error)
{
    g_writeFault.store(error);
}

int writeFault()
{
    return g_writeFault.load();
}

} // namespace PrivateFiles
