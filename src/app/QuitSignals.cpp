#include "app/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gQuitAsked = 0;
unsigned gBoundSeconds = 5;
std::int64_t gCpuAtCheck = 0;
int gBoundsPassed = 0;

// The processor time of all our threads: the quit's work is spread over them
// (the main thread often waits for a worker that writes or stops).
std::int64_t cpuNs()
{
    timespec now{};
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
        return 0;
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A stuck quit leaves the process about idle; one that works, however starved
// by other programs, gets more than 1 % of a processor.
bool workedSinceCheck()
{
    const std::int64_t now = cpuNs();
    const bool worked = (now - gCpuAtCheck) * 100 >= std::int64_t(gBoundSeconds) * 1'000'000'000;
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

void onSignal(int signal)
{
    if (gQuitAsked) {
        // Asked again: the user wants it gone now.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    gQuitAsked = 1;
    gCpuAtCheck = cpuNs();
    ::alarm(gBoundSeconds);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
}

} // namespace

namespace QuitSignals {

void install(QCoreApplication *app, std::chrono::seconds bound)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPipe) != 0)
        return;
    gBoundSeconds = unsigned(std::max<std::chrono::seconds::rep>(1, bound.count()));
    auto *notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(gPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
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

} // namespace QuitSignals
