#include "core/SessionLock.h"

#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace SessionLock {

QString path()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
        + QStringLiteral("/com.corvanel.ombryvoice.lock");
}

bool take()
{
    static int held = -1;
    if (held >= 0)
        return true;
    // Close-on-exec: a program started from here (the relaunch) must not keep it.
    const int fd = ::open(QFile::encodeName(path()).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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
