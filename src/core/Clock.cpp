#include "core/Clock.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <ctime>
#include <unistd.h>

namespace Clock {
namespace {

const QElapsedTimer &origin()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}

qint64 nowMs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

qint64 monotonicMs()
{
    return origin().elapsed();
}

qint64 fromSystemMonotonic(qint64 systemMs)
{
    return systemMs - origin().msecsSinceReference();
}

qint64 systemMonotonicMs()
{
    return nowMs(CLOCK_MONOTONIC);
}

qint64 processStartMs()
{
    const qint64 now = systemMonotonicMs();
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return now;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces: the fields are counted after its ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return now;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 22, the start time in clock ticks since boot; field 3 is the first after ')'.
    constexpr int kStartTime = 22 - 3;
    bool ok = false;
    const qint64 ticks = fields.size() > kStartTime ? fields.at(kStartTime).toLongLong(&ok) : 0;
    const long hz = sysconf(_SC_CLK_TCK);
    if (!ok || hz <= 0)
        return now;
    // Counted on the boot clock, which also runs while suspended.
    const qint64 ago = nowMs(CLOCK_BOOTTIME) - ticks * 1000 / hz;
    return ago >= 0 ? now - ago : now;
}

} // namespace Clock
