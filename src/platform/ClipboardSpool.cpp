/*
 * Keeps one clipboard format's bytes in an owner-only file with no name, in a folder on disk.
 * make() opens the file, append() writes each chunk at the recorded end and then grows the size,
 * and readAt() or bytes() read it back by offset. Each instance owns its descriptor and closes it
 * when destroyed. A process-wide counter tracks how many are open.
 */
#include "platform/ClipboardSpool.h"

#include "platform/FdIo.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <algorithm>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Raised in the constructor and lowered in the destructor. It is atomic so that instances can come
// and go on several threads without the counter racing.
std::atomic<int> ClipboardSpool::live_{0};

QString ClipboardSpool::folder()
{
    // On disk, not in memory: the runtime folder is a memory file system.
    const QString data =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ombry Voice");
    // The data folder is used only if it already exists; nothing here creates it.
    if (QFileInfo(data).isDir())
        return data;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath();
}

std::shared_ptr<ClipboardSpool> ClipboardSpool::make()
{
    const QByteArray dir = QFile::encodeName(folder());
    // Unnamed from the start where the file system allows it.
    int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Some file systems do not support O_TMPFILE. The fallback makes a named file with mkostemp
    // and unlinks it at once, so it has no name from then on.
    if (fd < 0) {
        QByteArray name = dir + "/.presse-papiers-XXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        unlink(name.constData());
    }
    // Forces owner-only mode whatever the umask or the fallback gave. On failure the descriptor is
    // closed rather than leaked.
    if (fchmod(fd, 0600) != 0) {
        close(fd);
        return nullptr;
    }
    return std::shared_ptr<ClipboardSpool>(new ClipboardSpool(fd));
}

ClipboardSpool::ClipboardSpool(int fd) : fd_(fd)
{
    ++live_;
}

ClipboardSpool::~ClipboardSpool()
{
    close(fd_);
    --live_;
}

bool ClipboardSpool::append(const char *data, qint64 size)
{
    // Writes at the recorded size rather than at the file position, so positional reads never move
    // the append point. size_ grows only after a complete write.
    if (!FdIo::writeAllAt(fd_, data, size_t(size), off_t(size_)))
        return false;
    size_ += size;
    return true;
}

qint64 ClipboardSpool::readAt(qint64 offset, char *to, qint64 max) const
{
    // Reads stop at the written size: offset 10 of a 12-byte spool with max 100 asks for 2 bytes.
    if (offset >= size_ || max <= 0)
        return 0;
    return FdIo::readSomeAt(fd_, to, size_t(std::min(max, size_ - offset)), off_t(offset));
}

QByteArray ClipboardSpool::bytes() const
{
    QByteArray out(size_, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size_) {
        const qint64 n = readAt(done, out.data() + done, size_ - done);
        // A zero or failed read makes the whole result empty rather than partial.
        if (n <= 0)
            return {};
        done += n;
    }
    return out;
}
