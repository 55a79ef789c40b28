/*
 * Finds the process behind the focused window through sway's IPC socket. focused() connects to
 * SWAYSOCK, sends a GET_TREE request, reads the fixed header and then the JSON payload, and hands
 * it to focusedIn(), which walks the tree depth first. Every wait on the socket is bounded by
 * kBoundMs per poll, and the payload is capped at 64 MiB.
 */
#include "platform/SwayTree.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtEndian>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace SwayTree {
namespace {

// The GET_TREE message type written into the request header.
constexpr quint32 kGetTree = 4;
constexpr int kBoundMs = 250;
const QByteArray kMagic = QByteArrayLiteral("i3-ipc");

// Depth first, tiled children before floating ones; a focused node without a pid yields none, and
// the search goes on with its siblings.
std::optional<Focused> search(const QJsonObject &node)
{
    if (node.value(QLatin1String("focused")).toBool()) {
        // A workspace or an output can have the focus too: only a window has a pid.
        const qint64 pid = node.value(QLatin1String("pid")).toInteger();
        if (pid <= 0)
            return std::nullopt;
        return Focused{pid, node.value(QLatin1String("app_id")).toString()};
    }
    for (const char *children : {"nodes", "floating_nodes"})
        for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
            if (auto found = search(child.toObject()))
                return found;
    return std::nullopt;
}

// Reads `size` bytes, each wait bounded.
bool readExactly(int fd, qsizetype size, QByteArray *out)
{
    // Any poll that times out or any read that ends early fails the whole read, leaving out at
    // full size with partial contents.
    out->resize(size);
    qsizetype got = 0;
    while (got < size) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, kBoundMs) <= 0)
            return false;
        const ssize_t n = ::read(fd, out->data() + got, size_t(size - got));
        // A result of 0 means sway closed the socket.
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

} // namespace

std::optional<Focused> focusedIn(const QByteArray &tree)
{
    const QJsonDocument document = QJsonDocument::fromJson(tree);
    if (!document.isObject())
        return std::nullopt;
    return search(document.object());
}

std::optional<Focused> focused()
{
    const QString path = qEnvironmentVariable("SWAYSOCK");
    if (path.isEmpty())
        return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = path.toLocal8Bit();
    // The path needs room for its terminating zero, which the zeroed address already holds.
    if (encoded.size() >= qsizetype(sizeof(address.sun_path)))
        return std::nullopt;
    memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    const auto closing = qScopeGuard([fd] { ::close(fd); });
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return std::nullopt;
    // The header: magic, payload length, message type, in the host's byte order.
    QByteArray request = kMagic;
    request.append(QByteArray(8, '\0'));
    // A payload length of 0, since GET_TREE carries no body.
    qToUnaligned<quint32>(0, request.data() + kMagic.size());
    qToUnaligned<quint32>(kGetTree, request.data() + kMagic.size() + 4);
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size())
        return std::nullopt;
    QByteArray header, payload;
    // The reply's header has the same 14-byte layout; its message type is not looked at.
    if (!readExactly(fd, kMagic.size() + 8, &header) || !header.startsWith(kMagic))
        return std::nullopt;
    const quint32 length = qFromUnaligned<quint32>(header.constData() + kMagic.size());
    if (length > 64u * 1024 * 1024 || !readExactly(fd, qsizetype(length), &payload))
        return std::nullopt;
    return focusedIn(payload);
}

} // namespace SwayTree
