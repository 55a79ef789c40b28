/*
 * Creates a keyboard device through uinput that can press only the codes of KeySteps::allCodes(),
 * and writes key steps to it as evdev events. open() registers the device once and keeps the
 * descriptor until destruction, which also destroys the device.
 */
#include "platform/UinputKeyboard.h"

#include "core/Log.h"
#include "platform/FdIo.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

UinputKeyboard::~UinputKeyboard()
{
    if (fd_ >= 0) {
        ioctl(fd_, UI_DEV_DESTROY);
        ::close(fd_);
    }
}

bool UinputKeyboard::open(const QString &node)
{
    // Opening again after a success does nothing.
    if (fd_ >= 0)
        return true;
    const int fd = ::open(QFile::encodeName(node).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Each ioctl runs only while ok holds, so the first failure skips the rest and errno then
    // names that failure in the log.
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    for (quint16 code : KeySteps::allCodes())
        ok = ok && ioctl(fd, UI_SET_KEYBIT, int(code)) == 0;
    uinput_setup setup = {};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x4f56; // "OV"
    setup.id.product = 0x0001;
    std::strncpy(setup.name, kDeviceName, UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        Log::write(QStringLiteral("frappe: uinput refuse le clavier (") + QString::fromLocal8Bit(std::strerror(errno))
                   + QStringLiteral(")"));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool UinputKeyboard::send(const QList<KeySteps::Step> &steps)
{
    // Fails without an open device and for an empty list.
    return fd_ >= 0 && !steps.isEmpty() && writeEvents(fd_, steps);
}

bool UinputKeyboard::writeEvents(int fd, const QList<KeySteps::Step> &steps)
{
    QList<input_event> events;
    // Each step becomes a key event followed by a SYN_REPORT, so every press and release is
    // reported on its own; the time fields stay zero.
    events.reserve(steps.size() * 2);
    for (const KeySteps::Step &step : steps) {
        input_event key = {};
        key.type = EV_KEY;
        key.code = step.code;
        key.value = step.down ? 1 : 0;
        input_event sync = {};
        sync.type = EV_SYN;
        sync.code = SYN_REPORT;
        events.append(key);
        events.append(sync);
    }
    return FdIo::writeAll(fd, events.constData(), size_t(events.size()) * sizeof(input_event));
}
