// Trees of files: removing, copying and swapping in a bundle.

#include "update/Bundle.h"

#include "update/Bundle_p.h"
#include "platform/FdIo.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Bundle {

using namespace Detail;

// Returns true when nothing is left at `path`, including an empty path or one that never existed.
// It returns false when a level cannot be opened, when the climb back up finds a different folder,
// or when entries that could not be removed make the final rmdir fail.
bool removeTree(const QString &path)
{
    if (path.isEmpty())
        return true;
    const QByteArray top = QFile::encodeName(path);
    struct stat info {};
    // A link or plain file at the top is unlinked itself, never followed.
    if (::lstat(top.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(top.constData()) == 0 || errno == ENOENT;

    // Depth first with one open folder: the way back up is "..", checked
    // against the device and inode remembered on the way down, so a folder
    // moved meanwhile stops the walk instead of sending it elsewhere.
    struct Level
    {
        dev_t device;
        ino_t inode;
        std::string name;             // in its parent
        std::vector<std::string> kept; // entries that could not be removed
    };
    Fd current(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (current.fd < 0 || ::fstat(current.fd, &info) != 0)
        return false;
    // The root level has no name; its device and inode are what the first climb back up is checked
    // against.
    std::vector<Level> levels{{info.st_dev, info.st_ino, {}, {}}};
    for (;;) {
        std::string child;
        {
            // A fresh descriptor each pass: reading starts over at the beginning.
            const int listing = ::openat(current.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DIR *folder = listing >= 0 ? ::fdopendir(listing) : nullptr;
            if (!folder) {
                if (listing >= 0)
                    ::close(listing);
                return false;
            }
            // Names that already failed at this level are skipped, so each pass makes progress and
            // the loop ends instead of retrying them.
            std::vector<std::string> &kept = levels.back().kept;
            while (const dirent *entry = ::readdir(folder)) {
                const std::string name = entry->d_name;
                if (name == "." || name == ".." || std::find(kept.cbegin(), kept.cend(), name) != kept.cend())
                    continue;
                // unlink is tried first. EISDIR (Linux) or EPERM (POSIX) for a folder leads to a
                // second try with AT_REMOVEDIR.
                if (::unlinkat(current.fd, name.c_str(), 0) == 0)
                    continue;
                if (errno == EISDIR || errno == EPERM) {
                    if (::unlinkat(current.fd, name.c_str(), AT_REMOVEDIR) == 0)
                        continue;
                    // A non-empty folder ends this listing and becomes the next level; the listing
                    // is closed before descending.
                    if (errno == ENOTEMPTY || errno == EEXIST) {
                        child = name;
                        break;
                    }
                }
                // ENOENT means the entry vanished meanwhile; any other failure is remembered so
                // the entry is not tried again.
                if (errno != ENOENT)
                    kept.push_back(name);
            }
            ::closedir(folder);
        }
        if (!child.empty()) {
            // If the name was replaced by a link or a file since the listing, O_NOFOLLOW |
            // O_DIRECTORY makes the open fail, and the name is kept instead of followed.
            const int next = ::openat(current.fd, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0 || ::fstat(next, &info) != 0) {
                if (next >= 0)
                    ::close(next);
                levels.back().kept.push_back(child);
                continue;
            }
            ::close(current.fd);
            current.fd = next;
            levels.push_back({info.st_dev, info.st_ino, child, {}});
            continue;
        }
        // Back at the top with nothing more to descend into: leave the loop and remove the path
        // itself.
        if (levels.size() == 1)
            break;
        const std::string name = levels.back().name;
        // The parent is opened through ".." and must match the identity recorded on the way down;
        // any mismatch abandons the walk and returns false.
        const int parent = ::openat(current.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        levels.pop_back();
        if (parent < 0 || ::fstat(parent, &info) != 0 || info.st_dev != levels.back().device
            || info.st_ino != levels.back().inode) {
            if (parent >= 0)
                ::close(parent);
            return false;
        }
        ::close(current.fd);
        current.fd = parent;
        // The finished child is empty unless it held kept entries; in that case rmdir fails and
        // its name is kept in the parent, which stops it from being entered again.
        if (::unlinkat(current.fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            levels.back().kept.push_back(name);
    }
    ::close(current.fd);
    current.fd = -1;
    return ::rmdir(top.constData()) == 0 || errno == ENOENT;
}

// `to` must not exist yet, since the first mkdir fails otherwise. Only folders and regular files
// are copied, and each file gets 0755 or 0644 from its owner execute bit.
void copyTree(const QString &from, const QString &to)
{
    const fs::path source = nativePath(from);
    const fs::path target = nativePath(to);
    if (::mkdir(target.c_str(), 0755) != 0)
        refuseFiles(QStringLiteral("copie de la nouvelle version impossible"), errno);
    std::error_code error;
    for (fs::recursive_directory_iterator it(source, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // symlink_status does not follow links, so a link in the source is refused rather than
        // copied as its target.
        const fs::file_status status = it->symlink_status(error);
        const fs::path destination = target / it->path().lexically_relative(source);
        if (fs::is_directory(status)) {
            if (::mkdir(destination.c_str(), 0755) != 0)
                refuseFiles(QStringLiteral("copie de la nouvelle version impossible"), errno);
            continue;
        }
        if (!fs::is_regular_file(status))
            refuseFiles(QStringLiteral("copie de la nouvelle version impossible"), EINVAL);
        const mode_t mode = (status.permissions() & fs::perms::owner_exec) != fs::perms::none ? 0755 : 0644;
        // O_EXCL on the output: each destination is new, so nothing already there is overwritten
        // or written through.
        Fd in(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (in.fd < 0 || out.fd < 0)
            refuseFiles(QStringLiteral("copie de la nouvelle version impossible"), errno);
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = FdIo::readSome(in.fd, buffer, sizeof buffer);
            if (n < 0)
                refuseFiles(QStringLiteral("copie de la nouvelle version impossible"), errno);
            if (n == 0)
                break;
            if (!FdIo::writeAll(out.fd, buffer, size_t(n)))
                refuseFiles(QStringLiteral("copie de la nouvelle version impossible"), errno);
        }
        ::fchmod(out.fd, mode);
        // A power cut after the swap must not leave a half-written program.
        if (::fsync(out.fd) != 0)
            refuseFiles(QStringLiteral("copie de la nouvelle version impossible"), errno);
    }
    if (error)
        refuseFiles(QStringLiteral("copie de la nouvelle version impossible"), error.value());
}

// Returns the path that now holds the old version: `staging` after an exchange, or the aside path
// after the fallback.
QString swapIn(const QString &staging, const QString &target)
{
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(target);
    const QString parent = QFileInfo(target).absolutePath();
    const auto syncParent = [&parent] {
        Fd folder(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.fd >= 0)
            ::fsync(folder.fd);
    };
    // RENAME_EXCHANGE swaps both names in one step, so `target` always names a complete version
    // and the old one ends up at `staging`.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        syncParent();
        return staging;
    }
    // Only errors meaning that the exchange is unsupported lead to the fallback; any other error
    // refuses.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        refuseFiles(QStringLiteral("remplacement de l'appli impossible"), errno);

    // No atomic exchange here: move the old copy aside, then the new one in.
    const QString aside = parent + QStringLiteral("/.") + QFileInfo(target).fileName() + QStringLiteral(".ancien");
    // A leftover from an earlier fallback is removed so the rename onto that name can succeed. For
    // target "/opt/App" the aside path is "/opt/.App.ancien".
    removeTree(aside);
    const QByteArray asideName = QFile::encodeName(aside);
    if (::rename(to.constData(), asideName.constData()) != 0)
        refuseFiles(QStringLiteral("remplacement de l'appli impossible"), errno);
    // If the new copy cannot be moved in, the old one is renamed back before refusing, so `target`
    // is not left empty.
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::rename(asideName.constData(), to.constData());
        refuseFiles(QStringLiteral("remplacement de l'appli impossible"), error);
    }
    // fsync on the parent folder makes both renames last across a power cut.
    syncParent();
    return aside;
}

} // namespace Bundle
