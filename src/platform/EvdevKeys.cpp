/*
 * Reads key presses straight from the kernel's input devices and turns them into the program's key
 * and modifier events. Reader opens each event node that reports a C or right-Control key, skips
 * the program's own devices, and drains each one when it becomes readable. Each device has a
 * Decoder that tracks the codes held and maps them through the session's keymap. After dropped
 * events, input is ignored until the next report; Reader then reads the kernel's held keys, and
 * resync() emits the modifier changes that were missed. deliver() merges the modifiers held on
 * every other keyboard into each event.
 */
#include "platform/EvdevKeys.h"

#include "core/Log.h"
#include "platform/FdIo.h"
#include "platform/KeyTable.h"
#include "platform/X11Display.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace EvdevKeys {
namespace {

// Tests point it at a folder of their own: they never read the machine's keyboards.
QString folder()
{
    // Defaults to /dev/input when the variable is unset.
    return qEnvironmentVariable("OMBRY_TEST_INPUT_DIR", QStringLiteral("/dev/input"));
}

bool bitSet(const unsigned char *bits, int bit)
{
    // Kernel bit arrays go byte by byte, lowest bit first: code 29 is bit 5 of byte 3.
    return (bits[bit / 8] >> (bit % 8)) & 1;
}

// The session's keymap: Xwayland follows the compositor's, with X key codes
// eight above the kernel's.
unsigned long sessionKeysym(quint16 code)
{
    // Group 0, level 0 gives the unshifted symbol of the first layout. Without an X display, or
    // when the code has no symbol, the built-in table decides.
    if (Display *dpy = X11::display())
        if (const KeySym sym = XkbKeycodeToKeysym(dpy, KeyCode(code + 8), 0, 0))
            return sym;
    return defaultKeysym(code);
}

} // namespace

std::optional<quint16> modifierForCode(quint16 code)
{
    switch (code) {
    case KEY_LEFTCTRL: return KeyTable::LeftControl;
    case KEY_RIGHTCTRL: return KeyTable::RightControl;
    case KEY_LEFTSHIFT: return KeyTable::LeftShift;
    case KEY_RIGHTSHIFT: return KeyTable::RightShift;
    case KEY_LEFTALT: return KeyTable::LeftAlt;
    case KEY_RIGHTALT: return KeyTable::RightAlt;
    case KEY_LEFTMETA: return KeyTable::LeftSuper;
    case KEY_RIGHTMETA: return KeyTable::RightSuper;
    }
    return std::nullopt;
}

unsigned long defaultKeysym(quint16 code)
{
    // Each row follows the kernel's consecutive codes, and its characters are their own keysyms.
    // For example, KEY_W is one above KEY_Q, so i = 1 and the result is 'w'.
    static const char rows[][11] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const quint16 starts[] = {KEY_1, KEY_Q, KEY_A, KEY_Z};
    for (int r = 0; r < 4; ++r) {
        const int i = int(code) - starts[r];
        if (i >= 0 && i < int(qstrlen(rows[r])))
            return (unsigned long)(unsigned char)rows[r][i];
    }
    // F1 to F10 are consecutive in both code sets; F11 and F12 are not next to F10 in the kernel's
    // codes, so they go through the switch.
    if (code >= KEY_F1 && code <= KEY_F10)
        return XK_F1 + (code - KEY_F1);
    switch (code) {
    case KEY_ESC: return XK_Escape;
    case KEY_F11: return XK_F11;
    case KEY_F12: return XK_F12;
    case KEY_INSERT: return XK_Insert;
    case KEY_ENTER: return XK_Return;
    case KEY_TAB: return XK_Tab;
    case KEY_SPACE: return XK_space;
    case KEY_BACKSPACE: return XK_BackSpace;
    case KEY_DELETE: return XK_Delete;
    }
    // 0 for any other code.
    return 0;
}

bool ownDevice(const QByteArray &name)
{
    return name.startsWith("Ombry Voice");
}

// A null function falls back to the built-in table.
Decoder::Decoder(std::function<unsigned long(quint16)> keysymOf)
    : keysymOf_(keysymOf ? std::move(keysymOf) : std::function<unsigned long(quint16)>(defaultKeysym))
{
}

quint64 Decoder::flags() const
{
    // Only modifier codes contribute, each through the flags of its KeyTable entry.
    quint64 flags = 0;
    for (quint16 code : held_)
        if (const auto key = modifierForCode(code))
            if (const KeyTable::ModifierKey *m = KeyTable::modifierKey(*key))
                flags |= m->flags;
    return flags;
}

std::optional<Event> Decoder::feed(quint16 type, quint16 code, qint32 value)
{
    if (type == EV_SYN) {
        // The kernel lost events: everything up to the next SYN_REPORT is ignored, and the reader
        // then resyncs from the kernel's key state.
        if (code == SYN_DROPPED)
            dropping_ = true;
        else if (code == SYN_REPORT)
            dropping_ = false; // the reader now asks for the keys held (resync)
        return std::nullopt;
    }
    if (dropping_ || type != EV_KEY || value < 0 || value > 2)
        return std::nullopt;
    // value is 0 for a release, 1 for a press and 2 for an autorepeat; a press of a code already
    // held also counts as a repeat.
    const bool down = value != 0;
    const bool repeat = value == 2 || (value == 1 && held_.contains(code));
    if (down)
        held_.insert(code);
    else if (!held_.remove(code))
        return std::nullopt; // went down before we listened
    // Modifiers report both press and release, carrying the flags after the change; their repeats
    // are dropped.
    if (const auto modifier = modifierForCode(code)) {
        if (repeat)
            return std::nullopt;
        return Event{Event::Modifier, *modifier, flags(), false};
    }
    // Other keys report only presses, and only those the key table knows.
    if (!down)
        return std::nullopt;
    const auto key = KeyTable::keyForKeysym(keysymOf_(code));
    if (!key)
        return std::nullopt;
    return Event{Event::KeyDown, *key, flags(), repeat};
}

// Replaces the held set with the kernel's and reports only the modifier changes: releases first,
// then presses, each sorted by code. Other keys change silently.
QList<Event> Decoder::resync(const QSet<quint16> &heldCodes)
{
    QList<Event> events;
    const QSet<quint16> before = held_;
    held_ = heldCodes;
    dropping_ = false;
    // A modifier's flags are those after each change, one change at a time.
    QSet<quint16> now = before;
    // flags() reads held_, so the set at each step is swapped in to compute that step's flags. For
    // example, Ctrl and Shift both released give a first event with Shift's flags, then one with
    // none.
    const auto change = [&](quint16 code, bool down) {
        if (down)
            now.insert(code);
        else
            now.remove(code);
        std::swap(held_, now);
        events.append(Event{Event::Modifier, *modifierForCode(code), flags(), false});
        std::swap(held_, now);
    };
    QList<quint16> up(before.begin(), before.end()), down(heldCodes.begin(), heldCodes.end());
    std::sort(up.begin(), up.end());
    std::sort(down.begin(), down.end());
    for (quint16 code : std::as_const(up))
        if (!heldCodes.contains(code) && modifierForCode(code))
            change(code, false);
    for (quint16 code : std::as_const(down))
        if (!before.contains(code) && modifierForCode(code))
            change(code, true);
    return events;
}

Reader::Reader(QObject *parent) : QObject(parent) {}

Reader::~Reader()
{
    stop();
}

bool Reader::start(QString *why)
{
    // Already running: a second start does nothing.
    if (running())
        return true;
    // refused counts nodes that could not be opened, to tell missing permission apart from no
    // keyboard at all.
    const int refused = scan();
    if (devices_.isEmpty()) {
        if (why)
            *why = refused ? QStringLiteral("claviers illisibles (groupe input)") : QStringLiteral("aucun clavier");
        return false;
    }
    // A keyboard plugged in later: udev gives it its group a moment after the node appears.
    watcher_ = new QFileSystemWatcher({folder()}, this);
    // Each change of the folder rescans after a second; scan() skips the nodes already open.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this,
            [this] { QTimer::singleShot(1000, this, [this] { scan(); }); });
    return true;
}

int Reader::scan()
{
    const QStringList names = QDir(folder()).entryList({QStringLiteral("event*")}, QDir::System);
    int refused = 0;
    for (const QString &name : names) {
        const QString node = folder() + QLatin1Char('/') + name;
        if (std::any_of(devices_.cbegin(), devices_.cend(), [&](const Device &d) { return d.node == node; }))
            continue;
        const int fd = ::open(QFile::encodeName(node).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            ++refused;
            continue;
        }
        char deviceName[256] = {};
        // One bit per key code, up to KEY_MAX.
        unsigned char keys[KEY_MAX / 8 + 1] = {};
        // A device is kept only if its name can be read, it is not one of the program's own
        // devices, and it has a C or right-Control key; any other is closed.
        if (ioctl(fd, EVIOCGNAME(sizeof deviceName - 1), deviceName) < 0 || ownDevice(deviceName)
            || ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0
            || !(bitSet(keys, KEY_C) || bitSet(keys, KEY_RIGHTCTRL))) {
            ::close(fd);
            continue;
        }
        Device device{fd, nullptr, Decoder(sessionKeysym), node};
        device.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        // The handler captures the descriptor, not the device, and looks the device up again in
        // drain().
        connect(device.notifier, &QSocketNotifier::activated, this, [this, fd] { drain(fd); });
        devices_.append(device);
        Log::write(QStringLiteral("hotkey: clavier %1 (%2)").arg(QString::fromUtf8(deviceName), name));
    }
    return refused;
}

void Reader::stop()
{
    delete watcher_;
    watcher_ = nullptr;
    // close() removes the first device each time, so the loop ends when none is left.
    while (!devices_.isEmpty())
        close(devices_.first().fd);
}

void Reader::close(int fd)
{
    for (qsizetype i = 0; i < devices_.size(); ++i) {
        if (devices_[i].fd != fd)
            continue;
        // The notifier is deleted before the descriptor is closed.
        delete devices_[i].notifier;
        ::close(fd);
        devices_.removeAt(i);
        return;
    }
}

void Reader::deliver(const Device &from, Event event)
{
    // The event carries its own device's flags, and those held on the other keyboards are OR-ed
    // in, so Ctrl on one keyboard and a key on another combine.
    for (const Device &d : std::as_const(devices_))
        if (d.fd != from.fd)
            event.flags |= d.decoder.flags();
    if (event.kind == Event::Modifier) {
        if (onModifierChange)
            onModifierChange(event.key, event.flags);
    } else if (onKeyDown) {
        onKeyDown(event.key, event.flags, event.autorepeat);
    }
}

void Reader::drain(int fd)
{
    // Looked up again each time: a callback may close devices and change devices_, so a pointer
    // does not survive a delivery.
    const auto device = [this, fd]() -> Device * {
        for (Device &d : devices_)
            if (d.fd == fd)
                return &d;
        return nullptr;
    };
    input_event events[64];
    for (;;) {
        Device *d = device();
        if (!d)
            return;
        // n is a byte count; only whole input_event records are handled.
        const ssize_t n = FdIo::readSome(fd, events, sizeof events);
        if (n <= 0) {
            // End of file, or an error other than "nothing more to read": the device is gone. The
            // releases are computed before close() removes its entry and are delivered with a copy
            // of the device.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                // Unplugged: its keys are no longer held.
                const QList<Event> released = d->decoder.resync({});
                const Device gone = *d;
                close(fd);
                for (const Event &e : released)
                    deliver(gone, e);
            }
            return;
        }
        for (ssize_t i = 0; i < n / ssize_t(sizeof(input_event)); ++i) {
            const input_event &ev = events[i];
            // Checked before feed(), which clears the dropping state on this very report.
            const bool endOfDrop = d->decoder.dropping() && ev.type == EV_SYN && ev.code == SYN_REPORT;
            if (const auto event = d->decoder.feed(ev.type, ev.code, ev.value))
                deliver(*d, *event);
            if (endOfDrop) {
                unsigned char keys[KEY_MAX / 8 + 1] = {};
                QSet<quint16> held;
                // If the key state cannot be read, held stays empty and every key is taken as
                // released.
                if (ioctl(fd, EVIOCGKEY(sizeof keys), keys) >= 0)
                    for (int code = 0; code <= KEY_MAX; ++code)
                        if (bitSet(keys, code))
                            held.insert(quint16(code));
                for (const Event &e : d->decoder.resync(held))
                    deliver(*d, e);
            }
            // A callback may have stopped the reader.
            if (!(d = device()))
                return;
        }
    }
}

} // namespace EvdevKeys
