#include "app/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gQuitAsked = 0;
volatile std::sig_atomic_t gLoopReady = 0; // install() has hooked the pipe to an event loop
unsigned gBoundSeconds = 5;
std::int64_t gCpuAtCheck = 0;
int gBoundsPassed = 0;

// How long our threads ran or waited for a processor, in ns (-1: unknown),
// read with calls a signal handler may make. A stuck quit waits on something
// that does not come and adds next to nothing; one that works adds its running
// time, and when other programs keep the processors busy, its waiting time.
std::int64_t wantedNs()
{
    const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0)
        return -1;
    std::int64_t total = 0;
    bool read = false;
    alignas(dirent64) char entries[4096];
    ssize_t length;
    while ((length = ::getdents64(tasks, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            at += entry->d_reclen;
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            char path[64];
            std::size_t used = 0;
            for (const char *c = entry->d_name; *c && used < 40; ++c)
                path[used++] = *c;
            for (const char *c = "/schedstat"; *c; ++c)
                path[used++] = *c;
            path[used] = 0;
            const int file = ::openat(tasks, path, O_RDONLY | O_CLOEXEC);
            if (file < 0)
                continue;
            // "running waiting slices", in ns.
            char text[96];
            const ssize_t got = ::read(file, text, sizeof text - 1);
            ::close(file);
            if (got <= 0)
                continue;
            text[got] = 0;
            std::int64_t number = 0;
            int numbers = 0;
            for (const char *c = text; *c && numbers < 2; ++c) {
                if (*c >= '0' && *c <= '9') {
                    number = number * 10 + (*c - '0');
                } else {
                    total += number;
                    number = 0;
                    ++numbers;
                }
            }
            read = true;
        }
    }
    ::close(tasks);
    return read ? total : -1;
}

std::int64_t processorNs()
{
    if (const std::int64_t wanted = wantedNs(); wanted >= 0)
        return wanted;
    // Without the scheduler's figures: the time run alone.
    timespec now{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
        return 0;
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Working: more than a twentieth of the bound, which an idle process is far from.
bool workedSinceCheck()
{
    const std::int64_t now = processorNs();
    const bool worked = (now - gCpuAtCheck) * 20 >= std::int64_t(gBoundSeconds) * 1'000'000'000;
    gCpuAtCheck = now;
    return worked;
}

void say(const char *text)
{
    std::size_t length = 0;
    while (text[length])
        ++length;
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, length);
}

void onBound(int signal)
{
    if (!gQuitAsked)
        return;
    const bool working = workedSinceCheck();
    if (working && ++gBoundsPassed < QuitSignals::kMaxBounds) {
        ::alarm(gBoundSeconds);
        return;
    }
    say(working ? "Ombry Voice : la fermeture ne finit pas, arrêt immédiat\n"
                : "Ombry Voice : la fermeture est bloquée, arrêt immédiat\n");
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void armBound()
{
    gCpuAtCheck = processorNs();
    ::alarm(gBoundSeconds);
}

void onSignal(int signal)
{
    if (gQuitAsked) {
        // Asked again: the user wants it gone now.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    gQuitAsked = 1;
    // Before the loop exists the start goes on, and the loop quits once it runs:
    // the bound of the quit starts then.
    if (gLoopReady)
        armBound();
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
}

} // namespace

namespace QuitSignals {

void early()
{
    if (gPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPipe) != 0) {
        gPipe[0] = gPipe[1] = -1;
        return;
    }
    struct sigaction bounded {};
    bounded.sa_handler = onBound;
    sigemptyset(&bounded.sa_mask);
    bounded.sa_flags = SA_RESTART;
    ::sigaction(SIGALRM, &bounded, nullptr);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void install(QCoreApplication *app, std::chrono::seconds bound)
{
    early();
    if (gPipe[0] < 0)
        return;
    gBoundSeconds = unsigned(std::max<std::chrono::seconds::rep>(1, bound.count()));
    auto *notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(gPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    // A signal that came during the start is in the pipe: the loop quits as it
    // starts, within the bound from now.
    gLoopReady = 1;
    if (gQuitAsked)
        armBound();
}

} // namespace QuitSignals
