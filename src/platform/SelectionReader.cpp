/*
 * Reads a selection from another X client in two rounds on one Display. readOn makes a hidden 1×1
 * window, asks the owner for TARGETS, passes the names to the caller's `wanted` callback, then
 * converts each chosen target in the order returned. Reader holds the state of one read: its clock
 * spans the whole read while next() also bounds each silence, and silenceMs switches from the list
 * wait to the per-format wait once TARGETS is in. convert() handles both a reply in one property
 * and the INCR protocol, and Chunk::keep streams large answers into a ClipboardSpool.
 */
#include "platform/SelectionReader.h"

#include <QElapsedTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>
#include <poll.h>

namespace SelectionReader {
namespace {

// A connection of our own: its events never mix with the toolkit's or the
// platform layer's. Opened on first use, kept for the process.
Display *connection()
{
    // A function-local static is initialised once, so a failed open stays null for the rest of the
    // process and every read() then returns no result.
    static Display *dpy = XOpenDisplay(nullptr);
    return dpy;
}

struct Reader
{
    Display *dpy;
    Window window;
    Atom selection;
    Atom incr;
    QElapsedTimer clock;
    // How long next() waits for an event on our window; Bounds::listMs for TARGETS, then formatMs
    // for the formats.
    int silenceMs;
    // The ceiling for the whole read, measured by clock from the start of readOn.
    int budgetMs;
    // Counts up within one read, so each request gets a property name of its own.
    int serial = 0;

    // The next event for our window, or false when the owner stayed silent too
    // long or the whole budget is spent.
    bool next(XEvent *event)
    {
        QElapsedTimer quiet;
        quiet.start();
        for (;;) {
            while (XPending(dpy)) {
                XNextEvent(dpy, event);
                // Events for other windows on this connection are consumed and dropped here, not
                // put back.
                if (event->xany.window == window)
                    return true;
            }
            // The smaller of what is left of the budget and of the silence allowance; e.g. budget
            // 1000 with 900 spent and silence 500 with 100 passed gives a 100 ms wait. quiet
            // restarts only on each call, so ignored events do not extend it.
            const int wait = int(qMin<qint64>(budgetMs - clock.elapsed(), silenceMs - quiet.elapsed()));
            if (wait <= 0)
                return false;
            // poll only wakes the loop; its result is not read, and the next XPending and the
            // recomputed wait decide.
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&fd, 1, wait);
        }
    }

    // A fresh property for each request: an abandoned transfer may still write
    // into the previous one.
    Atom property()
    {
        const QByteArray name = "OMBRY_SELECTION_" + QByteArray::number(serial++);
        return XInternAtom(dpy, name.constData(), False);
    }

    struct Chunk
    {
        Atom type = None;
        int format = 0;
        QByteArray bytes;
        // Where a large answer's bytes went instead.
        std::shared_ptr<ClipboardSpool> spool;
        qint64 size() const { return spool ? spool->size() : bytes.size(); }
        // Moves what is in memory to a file once it is large; a file that
        // fails keeps it in memory.
        void keep(const char *data, qint64 size)
        {
            // The switch to a file happens at the first append that would reach kFromBytes; the
            // bytes already in memory are copied into the file first.
            if (!spool && bytes.size() + size >= ClipboardSpool::kFromBytes) {
                std::shared_ptr<ClipboardSpool> file = ClipboardSpool::make();
                if (file && file->append(bytes)) {
                    spool = std::move(file);
                    bytes = QByteArray();
                }
            }
            // If a later append fails, everything the file holds is read back into memory and the
            // file dropped, so the data is kept in one place only.
            if (spool && !spool->append(data, size)) {
                bytes = spool->bytes();
                spool.reset();
            }
            // Reached both when no file was ever made and when one was just given up.
            if (!spool)
                bytes.append(data, size);
        }
    };

    // Reads and deletes the property.
    Chunk take(Atom prop)
    {
        Chunk chunk;
        unsigned long items = 0, after = 0;
        unsigned char *data = nullptr;
        // Delete=True removes the property once read, which in an INCR transfer tells the owner to
        // send the next piece; the length, counted in 4-byte units, is as large as it can be so
        // one call reads the whole value.
        if (XGetWindowProperty(dpy, window, prop, 0, LONG_MAX / 4, True, AnyPropertyType, &chunk.type, &chunk.format,
                               &items, &after, &data) != Success)
            return {};
        if (data) {
            // Xlib hands 32-bit items out as longs.
            const qsizetype unit = chunk.format == 32 ? qsizetype(sizeof(long)) : chunk.format / 8;
            chunk.bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(items) * unit);
            XFree(data);
        }
        return chunk;
    }

    // Done fills the chunk, TooLarge sets *announced, Refused means the owner answered without a
    // property, TimedOut means next() gave up.
    enum class Outcome { Done, Refused, TimedOut, TooLarge };

    Outcome convert(Atom target, qint64 maxBytes, Chunk *out, qint64 *announced)
    {
        const Atom prop = property();
        // The answer is to be put in prop on our window; CurrentTime stands in for a server
        // timestamp.
        XConvertSelection(dpy, selection, target, prop, window, CurrentTime);
        XFlush(dpy);
        XEvent event;
        for (;;) {
            if (!next(&event))
                return Outcome::TimedOut;
            // A SelectionNotify for another selection or target, and every other event, is skipped
            // while waiting.
            if (event.type == SelectionNotify && event.xselection.selection == selection
                && event.xselection.target == target)
                break;
        }
        if (event.xselection.property == None)
            return Outcome::Refused;
        Chunk first = take(prop);
        // Without INCR the whole value is in this one property, and the cap is checked against the
        // bytes actually read.
        if (first.type != incr) {
            if (first.bytes.size() > maxBytes) {
                *announced = first.bytes.size();
                return Outcome::TooLarge;
            }
            out->type = first.type;
            out->format = first.format;
            out->keep(first.bytes.constData(), first.bytes.size());
            return Outcome::Done;
        }
        // Incremental transfer: the first value is a lower bound of the size; each
        // deletion asks for the next chunk, an empty one ends it.
        const qint64 size = first.bytes.size() >= qsizetype(sizeof(long))
                                ? qint64(*reinterpret_cast<const long *>(first.bytes.constData()))
                                : 0;
        // The INCR property holds a lower bound as one integer; a shorter property counts as 0, so
        // this check passes and the pieces are still capped below.
        if (size > maxBytes) {
            *announced = size;
            return Outcome::TooLarge;
        }
        Chunk whole;
        for (;;) {
            if (!next(&event))
                return Outcome::TimedOut;
            // Only a new value on our property is a piece; the PropertyDelete that take() itself
            // causes is filtered out here.
            if (event.type != PropertyNotify || event.xproperty.atom != prop || event.xproperty.state != PropertyNewValue)
                continue;
            Chunk chunk = take(prop);
            // A zero-length piece ends the transfer.
            if (chunk.bytes.isEmpty())
                break;
            // The type and format that stay are those of the last non-empty piece.
            whole.type = chunk.type;
            whole.format = chunk.format;
            // Checked before keeping, so no more than maxBytes is ever held; e.g. with an 8 MiB
            // cap, 7.9 MiB held and a 200 KiB piece, the read stops here.
            if (whole.size() + chunk.bytes.size() > maxBytes) {
                *announced = -1; // the whole size is not told
                return Outcome::TooLarge;
            }
            whole.keep(chunk.bytes.constData(), chunk.bytes.size());
        }
        *out = std::move(whole);
        return Outcome::Done;
    }
};

// Returns an empty string when the server gives no name; the buffer belongs to Xlib and is freed
// here.
QString atomName(Display *dpy, Atom atom)
{
    char *name = XGetAtomName(dpy, atom);
    if (!name)
        return {};
    const QString result = QString::fromLatin1(name);
    XFree(name);
    return result;
}

std::optional<Result> readOn(Display *dpy, const char *selection, const Bounds &bounds,
                             const std::function<QStringList(const QStringList &offered)> &wanted)
{
    if (!dpy)
        return std::nullopt;
    Result result;
    // Aggregate initialisation in field order: window is set only after the owner check, clock is
    // started just below, and silenceMs begins at listMs.
    Reader reader{dpy, None, XInternAtom(dpy, selection, False), XInternAtom(dpy, "INCR", False), {}, bounds.listMs,
                  bounds.budgetMs};
    reader.clock.start();
    // An unowned selection ends the read before any window is made.
    if (XGetSelectionOwner(dpy, reader.selection) == None) {
        result.empty = true;
        return result;
    }
    reader.window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    // PropertyChangeMask is what brings the INCR PropertyNotify events; SelectionNotify arrives
    // without a mask.
    XSelectInput(dpy, reader.window, PropertyChangeMask);

    Reader::Chunk targets;
    qint64 ignored = 0;
    const Reader::Outcome listed =
        reader.convert(XInternAtom(dpy, "TARGETS", False), 1 << 16, &targets, &ignored);
    if (listed == Reader::Outcome::TimedOut)
        result.timedOut = true;
    // The list is read only as 32-bit atoms; any other format also leaves formats empty.
    if (listed == Reader::Outcome::Done && targets.format == 32) {
        QStringList offered;
        const auto *atoms = reinterpret_cast<const long *>(targets.bytes.constData());
        for (qsizetype i = 0; i < targets.bytes.size() / qsizetype(sizeof(long)); ++i)
            offered << atomName(dpy, Atom(atoms[i]));
        // A busy owner is waited for longer on each format than on its list.
        reader.silenceMs = bounds.formatMs;
        // The callback sees the names in the owner's order and may return names not offered; each
        // one is interned and asked for anyway.
        const QStringList targetsToRead = wanted(offered);
        for (qsizetype i = 0; i < targetsToRead.size(); ++i) {
            const QString &name = targetsToRead[i];
            Reader::Chunk chunk;
            qint64 size = 0;
            const Reader::Outcome outcome =
                reader.convert(XInternAtom(dpy, name.toLatin1().constData(), False), bounds.maxBytes, &chunk, &size);
            // After a timeout nothing more is asked, and leftOut begins with the target that went
            // unanswered.
            if (outcome == Reader::Outcome::TimedOut) {
                result.timedOut = true;
                result.leftOut = targetsToRead.mid(i);
                break;
            }
            if (outcome == Reader::Outcome::TooLarge)
                result.tooLarge.append({name, size});
            else if (outcome == Reader::Outcome::Done && chunk.format == 8) {
                // For a spooled chunk the bytes here are empty and the data sits in `spooled`
                // under the same name.
                result.formats.append({name, chunk.bytes});
                if (chunk.spool)
                    result.spooled.insert(name, std::move(chunk.spool));
                if (const QString type = atomName(dpy, chunk.type); !type.isEmpty() && type != name)
                    result.types.insert(name, type);
            }
        }
    }
    XDestroyWindow(dpy, reader.window);
    // XSync with discard=True empties this connection's whole event queue.
    XSync(dpy, True); // drops what a late owner still sends to the destroyed window
    return result;
}

} // namespace

std::optional<Result> read(const char *selection, const Bounds &bounds,
                           const std::function<QStringList(const QStringList &offered)> &wanted)
{
    // The shared Display makes this usable from one thread only.
    return readOn(connection(), selection, bounds, wanted);
}

std::optional<Result> readOnOwnConnection(const char *selection, const Bounds &bounds,
                                          const std::function<QStringList(const QStringList &offered)> &wanted)
{
    // A fresh connection per call, closed before returning, so nothing is shared with other
    // threads.
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return std::nullopt;
    std::optional<Result> result = readOn(dpy, selection, bounds, wanted);
    XCloseDisplay(dpy);
    return result;
}

} // namespace SelectionReader
