/*
 * Owns one X selection on a private Xlib connection and answers requests for it from a worker
 * thread. take() opens the display, gets a server timestamp from a PropertyNotify on a hidden
 * window, claims ownership with it, and starts run(). run() polls the X connection and a wake
 * pipe, answering TARGETS, TIMESTAMP and the stored formats. Large answers are fed by INCR as
 * requestors delete each chunk. held_ goes false when another client takes the selection, which
 * waitUntilLost polls; the destructor writes to the wake pipe, joins the thread and closes the
 * display.
 */
#include "platform/X11SelectionServer.h"

#include "platform/X11Display.h"

#include <QElapsedTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The UTF-8 text a target may be answered with when the owner offered it under
// a MIME name only.
const QByteArray *aliasSource(const X11SelectionServer::Formats &formats, const QString &target)
{
    // Example: with formats {text/plain: "hi"}, UTF8_STRING is answered with "hi"; if UTF8_STRING
    // itself is among the formats, no alias is used.
    if (target != QLatin1String("UTF8_STRING") && target != QLatin1String("text/plain;charset=utf-8"))
        return nullptr;
    for (const auto &[name, bytes] : formats)
        if (name == target)
            return nullptr;
    // For UTF8_STRING, text/plain;charset=utf-8 is preferred over bare text/plain when both exist.
    for (const QString &source : {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")})
        for (const auto &[name, bytes] : formats)
            if (name == source)
                return &bytes;
    return nullptr;
}

// One INCR answer in progress: the bytes owed to requestor on property, with offset marking how
// much has already been sent.
struct Transfer
{
    Window requestor;
    Atom property;
    Atom type;
    QByteArray bytes;
    qsizetype offset = 0;
};

} // namespace

QStringList servedTargets(const QList<QPair<QString, QByteArray>> &formats)
{
    // The owner's names come first, in order and without duplicates, then the two UTF-8 aliases
    // that aliasSource can back.
    QStringList targets;
    for (const auto &[name, bytes] : formats)
        if (!targets.contains(name))
            targets << name;
    for (const QString &alias : {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8")})
        if (!targets.contains(alias) && aliasSource(formats, alias))
            targets << alias;
    return targets;
}

std::unique_ptr<X11SelectionServer> X11SelectionServer::take(const char *selection, Formats formats,
                                                             QHash<QString, QString> types, Heard requested)
{
    // The shared handler keeps a requestor that went away from ending the process.
    X11::installErrorHandler();
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return nullptr;
    std::unique_ptr<X11SelectionServer> server(new X11SelectionServer);
    server->dpy_ = dpy;
    server->formats_ = std::move(formats);
    server->types_ = std::move(types);
    server->heard_ = std::move(requested);
    server->selection_ = XInternAtom(dpy, selection, False);
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    server->window_ = window;
    XSelectInput(dpy, window, PropertyChangeMask);
    // The server's time now, which TIMESTAMP answers and the take carries: an
    // empty append makes it stamp a PropertyNotify.
    const Atom stamp = XInternAtom(dpy, "OMBRY_SERVER_TIME", False);
    XChangeProperty(dpy, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(dpy, window, PropertyChangeMask, &event);
    server->since_ = event.xproperty.time;
    // Claiming with the stamped time rather than CurrentTime gives TIMESTAMP the real time of the
    // take.
    XSetSelectionOwner(dpy, server->selection_, window, server->since_);
    // Ownership is confirmed by reading the owner back; on failure, closing the connection also
    // destroys the window.
    if (XGetSelectionOwner(dpy, server->selection_) != window) {
        XCloseDisplay(dpy);
        server->dpy_ = nullptr;
        return nullptr;
    }
    XFlush(dpy);
    server->held_ = true;
    // The wake pipe lets the destructor break run() out of poll.
    if (pipe2(server->wake_, O_CLOEXEC) != 0) {
        XCloseDisplay(dpy);
        server->dpy_ = nullptr;
        return nullptr;
    }
    X11SelectionServer *raw = server.get();
    // run() uses the raw pointer; the destructor joins the thread before any member goes away.
    server->thread_ = std::thread([raw] { raw->run(); });
    return server;
}

X11SelectionServer::~X11SelectionServer()
{
    if (thread_.joinable()) {
        const char stop = 1;
        // Any byte wakes poll; run() leaves on readiness without reading the byte.
        [[maybe_unused]] const ssize_t n = write(wake_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : wake_)
        if (fd >= 0)
            close(fd);
    // Closing the connection destroys the window, and with it what it owned.
    if (dpy_)
        XCloseDisplay(dpy_);
}

// Checks held_ every 5 ms, so 100 ms gives about twenty checks; returns true once a SelectionClear
// has been seen.
bool X11SelectionServer::waitUntilLost(int ms) const
{
    QElapsedTimer clock;
    clock.start();
    while (held_.load() && clock.elapsed() < ms)
        usleep(5000);
    return !held_.load();
}

void X11SelectionServer::run()
{
    Display *dpy = dpy_;
    const Atom targetsAtom = XInternAtom(dpy, "TARGETS", False);
    const Atom timestampAtom = XInternAtom(dpy, "TIMESTAMP", False);
    const Atom incr = XInternAtom(dpy, "INCR", False);
    const Atom atomType = XA_ATOM;
    // Larger answers go in increments the requestor asks for one by one.
    const qsizetype chunk = qMin<qsizetype>(256 * 1024, qsizetype(XMaxRequestSize(dpy)) * 4 - 256);
    QList<Transfer> transfers;

    const auto answer = [&](const XSelectionRequestEvent &request) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        // Obsolete requestors name no property: the target stands for it.
        const Atom property = request.property != None ? request.property : request.target;
        char *name = XGetAtomName(dpy, request.target);
        const QString target = name ? QString::fromLatin1(name) : QString();
        if (name)
            XFree(name);
        // heard_ is told of every request on our selection, TARGETS and TIMESTAMP included, before
        // it is answered.
        if (heard_ && request.selection == selection_)
            heard_(target, request.requestor);
        // Requests stamped before the take are answered too: toolkits stamp
        // them with the last event they saw, which may be older.
        if (request.selection != selection_) {
            // Not ours to answer.
        } else if (request.target == targetsAtom) {
            // TARGETS and TIMESTAMP come first, then servedTargets, stored as longs, Xlib's layout
            // for format-32 data.
            QList<long> atoms = {long(targetsAtom), long(timestampAtom)};
            for (const QString &served : servedTargets(formats_))
                atoms << long(XInternAtom(dpy, served.toLatin1().constData(), False));
            XChangeProperty(dpy, request.requestor, property, atomType, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(atoms.constData()), int(atoms.size()));
            reply.xselection.property = property;
        } else if (request.target == timestampAtom) {
            const long time = long(since_);
            XChangeProperty(dpy, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(&time), 1);
            reply.xselection.property = property;
        } else {
            const QByteArray *bytes = nullptr;
            for (const auto &[format, data] : formats_)
                if (format == target) {
                    bytes = &data;
                    break;
                }
            // types_ maps a target to the type named in the reply, defaulting to the target
            // itself; aliased text is typed UTF8_STRING.
            QString typeName = types_.value(target, target);
            if (!bytes && (bytes = aliasSource(formats_, target)))
                typeName = QStringLiteral("UTF8_STRING");
            if (bytes) {
                const Atom type = XInternAtom(dpy, typeName.toLatin1().constData(), False);
                // An answer that fits one chunk goes into a single property. A larger one starts
                // INCR: the property gets the total size, and selecting PropertyChangeMask on the
                // requestor lets its deletions drive nextChunk.
                if (bytes->size() <= chunk) {
                    XChangeProperty(dpy, request.requestor, property, type, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(bytes->constData()), int(bytes->size()));
                } else {
                    XSelectInput(dpy, request.requestor, PropertyChangeMask);
                    const long size = long(bytes->size());
                    XChangeProperty(dpy, request.requestor, property, incr, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(&size), 1);
                    transfers.append({request.requestor, property, type, *bytes, 0});
                }
                reply.xselection.property = property;
            }
        }
        // A reply property of None tells the requestor the target was refused; a reply is sent for
        // other selections too.
        XSendEvent(dpy, request.requestor, False, 0, &reply);
    };

    // Each deletion of the property by the requestor sends the next chunk. Example: 600000 bytes
    // with a 261884-byte chunk go out as 261884, 261884, 76232, then 0.
    const auto nextChunk = [&](const XPropertyEvent &event) {
        if (event.state != PropertyDelete)
            return;
        for (qsizetype i = 0; i < transfers.size(); ++i) {
            Transfer &t = transfers[i];
            if (t.requestor != event.window || t.property != event.atom)
                continue;
            const qsizetype length = qMin(chunk, t.bytes.size() - t.offset);
            XChangeProperty(dpy, t.requestor, t.property, t.type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(t.bytes.constData() + t.offset), int(length));
            t.offset += length;
            // The empty chunk after the last one ends the transfer.
            if (length == 0)
                transfers.removeAt(i);
            return;
        }
    };

    bool lost = false;
    while (!lost) {
        XFlush(dpy);
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A requestor that stopped asking for the next increment is dropped.
        if (poll(fds, 2, transfers.isEmpty() ? -1 : 10000) == 0)
            transfers.clear();
        // A readable wake pipe means shutdown: the loop exits without marking the selection lost.
        if (fds[1].revents)
            break;
        // XPending drains events Xlib has already buffered, which a poll on the socket would not
        // report.
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == SelectionRequest)
                answer(event.xselectionrequest);
            else if (event.type == PropertyNotify)
                nextChunk(event.xproperty);
            else if (event.type == SelectionClear && event.xselectionclear.selection == selection_)
                lost = true;
        }
    }
    // held_ is cleared only on a real SelectionClear, so waitUntilLost reports a takeover, not a
    // shutdown.
    if (lost)
        held_ = false;
    XFlush(dpy);
}
