#include "platform/DisplayLoss.h"

#include <QtGlobal>
#include <QString>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace {

std::function<void()> &whenLost()
{
    static std::function<void()> lost;
    return lost;
}

QtMessageHandler gPrevious = nullptr;
std::atomic_bool gEnding{false};

pthread_t gMainThread;

[[noreturn]] void end()
{
    // Once, on the main thread, which owns what `lost` works on: a report from
    // another thread, or a second one, waits for that one to end the process
    // (the main thread's own connection breaks with the same server).
    if (pthread_equal(pthread_self(), gMainThread) && !gEnding.exchange(true)) {
        if (whenLost())
            whenLost()();
        std::_Exit(0);
    }
    for (;;)
        pause();
}

int onIOError(Display *)
{
    end();
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && DisplayLoss::isLossWarning(message.toUtf8().constData())) {
        if (gPrevious)
            gPrevious(type, context, message);
        end();
    }
    if (gPrevious)
        gPrevious(type, context, message);
}

} // namespace

namespace DisplayLoss {

bool isLossWarning(const char *message)
{
    static const char kBroke[] = "The X11 connection broke";
    return message && std::strncmp(message, kBroke, sizeof kBroke - 1) == 0;
}

void install(std::function<void()> lost)
{
    whenLost() = std::move(lost);
    gMainThread = pthread_self();
    static const bool once = [] {
        // Qt's own handler ends the process; ours replaces it for every connection.
        XSetIOErrorHandler(onIOError);
        gPrevious = qInstallMessageHandler(onMessage);
        return true;
    }();
    Q_UNUSED(once);
}

} // namespace DisplayLoss
