/*
 * Writes offered clipboard data into a reader's pipe, with one detached thread per reader.
 * gWriters counts the threads under way and running reports it. serve reserves a slot before it
 * starts a thread, and the thread gives the slot back only after it has closed the fd and dropped
 * its data.
 */
#include "platform/PipeWriter.h"

#include "platform/FdIo.h"
#include "platform/ClipboardSpool.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace PipeWriter {
namespace {

// Each holds a reference to what it serves.
std::atomic<int> gWriters{0};

} // namespace

int running()
{
    return gWriters.load();
}

bool serve(QByteArray bytes, std::shared_ptr<const ClipboardSpool> spool, int fd, const Bounds &bounds)
{
    // The slot is taken first and the limit checked afterwards. With maxWriters 16 and 16 running,
    // fetch_add returns 16, so the increment is undone and the fd closed.
    if (gWriters.fetch_add(1) >= bounds.maxWriters) {
        gWriters.fetch_sub(1);
        close(fd);
        return false;
    }
    std::thread([bytes = std::move(bytes), spool = std::move(spool), fd, bounds]() mutable {
        // A reader that closes early must cost an EPIPE, not the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // Non-blocking, so a write never waits longer than the poll before it allows.
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0)
            fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        const qint64 total = spool ? spool->size() : bytes.size();
        char buffer[65536];
        qint64 done = 0;
        QElapsedTimer clock;
        clock.start();
        while (done < total) {
            // Each poll waits min(time left, silenceMs). With a 60000 ms deadline and 58000 ms
            // elapsed, it waits 2000 ms.
            const qint64 left = bounds.deadlineMs - clock.elapsed();
            if (left <= 0)
                break;
            pollfd p{fd, POLLOUT, 0};
            const int ready = poll(&p, 1, int(std::min<qint64>(left, bounds.silenceMs)));
            if (ready < 0 && errno == EINTR)
                continue;
            // A timeout, a poll error, or an event without POLLOUT (such as a hang-up) ends the
            // write.
            if (ready <= 0 || !(p.revents & POLLOUT))
                break;
            const char *from = bytes.constData() + done;
            qint64 size = total - done;
            if (spool) {
                // The spool is read in chunks of at most 64 KiB from offset done, so after a
                // partial write the next read resumes at the first unwritten byte.
                size = spool->readAt(done, buffer, sizeof buffer);
                if (size <= 0)
                    break;
                from = buffer;
            }
            const ssize_t n = FdIo::writeSome(fd, from, size_t(size));
            if (n < 0 && errno == EAGAIN)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        // The fd is closed and the data released before the slot is returned, so running never
        // counts a writer that is already finished.
        close(fd);
        bytes = {};
        spool.reset();
        gWriters.fetch_sub(1);
    }).detach();
    return true;
}

} // namespace PipeWriter
