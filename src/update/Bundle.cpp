/*
 * Reads a bundle's descriptive JSON and provides small helpers that the other update files call.
 * readInfo goes through readRegular, which opens the file without following a final link and loads
 * it only if it is a regular file no larger than the limit. It then uses parseBuild, which turns
 * the build field into an integer, or 0 when the field is not usable. Refused carries a refusal
 * kind next to its message, and systemError turns an errno into a French phrase for such messages.
 * bundleOf returns the executable's folder only when that folder holds the info file.
 */
#include "update/Bundle.h"

#include "update/Bundle_p.h"
#include "platform/FdIo.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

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

// The detail is stored twice: as the std::runtime_error text (through toStdString) and as a
// QString for display.
Refused::Refused(Kind kind, const QString &detail)
    : std::runtime_error(detail.toStdString())
    , kind_(kind)
    , detail_(detail)
{
}

namespace {

// 64 KiB cap, so an oversized info file is refused before anything is allocated for it.
constexpr qint64 kMaxInfoBytes = 64 * 1024;

} // namespace

std::optional<QByteArray> Detail::readRegular(const QString &path, qint64 limit)
{
    Fd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // Type and size come from fstat on the descriptor already open, so they describe the file
    // actually read; a link, a folder or a file over `limit` gives nullopt.
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > limit)
        return std::nullopt;
    QByteArray bytes;
    bytes.resize(qsizetype(info.st_size));
    // A file that shrank meanwhile is refused.
    if (FdIo::readFull(file.fd, bytes.data(), size_t(bytes.size())) != bytes.size())
        return std::nullopt;
    return bytes;
}

// Accepts a decimal string with an optional sign, or a whole JSON number; "12.5", "1e3", an
// overflowing string, a bool or a missing field all give 0.
qint64 parseBuild(const QJsonValue &value)
{
    if (value.isString()) {
        static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
        const QString text = value.toString();
        if (!digits.match(text).hasMatch())
            return 0;
        bool ok = false;
        const qint64 number = text.toLongLong(&ok, 10);
        return ok ? number : 0;
    }
    if (value.isDouble()) {
        // toInteger() falls back to its default unless the number is whole.
        const qint64 a = value.toInteger(0);
        // For 42.0 both calls return 42; for 42.5 they return 0 and 1, and the mismatch yields 0.
        const qint64 b = value.toInteger(1);
        return a == b ? a : 0;
    }
    return 0;
}

std::optional<Info> readInfo(const QString &folder)
{
    const std::optional<QByteArray> bytes = readRegular(folder + QLatin1Char('/') + kInfoFile, kMaxInfoBytes);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Missing or non-string fields become empty strings, and a bad build becomes 0, instead of
    // failing the read.
    Info info;
    info.identifier = object.value(QStringLiteral("identifier")).toString();
    info.version = object.value(QStringLiteral("version")).toString();
    info.build = parseBuild(object.value(QStringLiteral("build")));
    return info;
}

QString bundleOf(const QString &executable)
{
    const QString folder = QFileInfo(executable).absolutePath();
    // An empty QString means the executable does not sit beside an info file.
    return QFileInfo(folder + QLatin1Char('/') + kInfoFile).isFile() ? folder : QString();
}

QString systemError(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("permission refusée");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("plus assez d'espace disque");
    case EROFS:
        return QStringLiteral("système de fichiers en lecture seule");
    case ENOENT:
        return QStringLiteral("élément introuvable");
    case EEXIST:
        return QStringLiteral("un élément du même nom existe déjà");
    case EXDEV:
        return QStringLiteral("déplacement entre deux disques impossible");
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
        return QStringLiteral("type d'élément inattendu");
    case EIO:
        return QStringLiteral("erreur d'entrée-sortie");
    default:
        return QStringLiteral("erreur système %1").arg(error);
    }
}

} // namespace Bundle
