#pragma once

#include <cerrno>
#include <cstddef>
#include <sys/types.h>
#include <unistd.h>

// read() and write() that carry on when a signal interrupts them (EINTR).
// Any other failure, EAGAIN of a non-blocking fd included, is the caller's:
// -1 with errno as the call left it.
namespace FdIo {

template<typename Call>
inline ssize_t retried(Call call)
{
    for (;;) {
        const ssize_t n = call();
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// One read: the bytes it gave, 0 at the end, or -1.
inline ssize_t readSome(int fd, void *to, size_t max)
{
    return retried([&] { return ::read(fd, to, max); });
}

inline ssize_t readSomeAt(int fd, void *to, size_t max, off_t offset)
{
    return retried([&] { return ::pread(fd, to, max, offset); });
}

// One write, which may take fewer bytes than given.
inline ssize_t writeSome(int fd, const void *from, size_t size)
{
    return retried([&] { return ::write(fd, from, size); });
}

// Reads until `size` bytes or the end: how many it got, or -1.
inline ssize_t readFull(int fd, void *to, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = readSome(fd, static_cast<char *>(to) + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Every byte, over short writes. False on a failure (errno set; ENOSPC when
// a write took nothing), EAGAIN included: a non-blocking fd wants writeSome.
inline bool writeAll(int fd, const void *data, size_t size)
{
    const char *from = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = writeSome(fd, from, size);
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        from += n;
        size -= size_t(n);
    }
    return true;
}

inline bool writeAllAt(int fd, const void *data, size_t size, off_t offset)
{
    const char *from = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = retried([&] { return ::pwrite(fd, from, size, offset); });
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        from += n;
        offset += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace FdIo
