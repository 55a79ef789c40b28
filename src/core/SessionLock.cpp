#include "core/SessionLock.h"

#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace SessionLock {

QString path()
{
    // Empty when Qt finds no usable runtime folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/com.corvanel.ombryvoice.lock");
}

bool take()
{
    static int held = -1;
    if (held >= 0)
        return true;
    const QString file = path();
    if (file.isEmpty())
        return true;
    // Close-on-exec: a program started from here (the relaunch) must not keep it.
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    held = fd; // kept open until the process ends
    return true;
}

} // namespace SessionLock
