#pragma once
// What the tools that own an X selection share: taking it, answering requests,
// and a loop that runs until their standard input ends.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <poll.h>
#include <unistd.h>

namespace SelectionOwner {

// A reader that gave up meanwhile has destroyed its window: not our end.
inline int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

inline Window makeWindow(Display *dpy)
{
    return XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
}

// Takes `selection` for `window`, then prints "ready"; false when another kept it.
inline bool own(Display *dpy, Window window, Atom selection)
{
    XSetSelectionOwner(dpy, selection, window, CurrentTime);
    XSync(dpy, False);
    if (XGetSelectionOwner(dpy, selection) != window)
        return false;
    std::puts("ready");
    std::fflush(stdout);
    return true;
}

// Tells the requestor its answer is in `property` (None: refused).
inline void reply(Display *dpy, const XSelectionRequestEvent &request, Atom property)
{
    XEvent event{};
    event.xselection.type = SelectionNotify;
    event.xselection.requestor = request.requestor;
    event.xselection.selection = request.selection;
    event.xselection.target = request.target;
    event.xselection.property = property;
    event.xselection.time = request.time;
    XSendEvent(dpy, request.requestor, False, 0, &event);
    XFlush(dpy);
}

// Answers TARGETS with `offered`.
inline void offer(Display *dpy, const XSelectionRequestEvent &request, const std::vector<Atom> &offered)
{
    std::vector<long> atoms(offered.begin(), offered.end());
    XChangeProperty(dpy, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(atoms.data()), int(atoms.size()));
    reply(dpy, request, request.property);
}

// Answers with `bytes` under the property type `type`.
inline void give(Display *dpy, const XSelectionRequestEvent &request, Atom type, const std::string &bytes)
{
    XChangeProperty(dpy, request.requestor, request.property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
    reply(dpy, request, request.property);
}

// Hands each X event to `handle` until the standard input ends or `handle`
// says to stop (0 either way). Without `watchDisplay`, no event is read at
// all: requests are left hanging.
inline int serve(Display *dpy, const std::function<bool(const XEvent &)> &handle, bool watchDisplay = true)
{
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
        if (!watchDisplay || !XPending(dpy))
            ::poll(fds, watchDisplay ? 2 : 1, -1);
        if (fds[0].revents) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0)
                return 0;
        }
        while (watchDisplay && XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (!handle(event))
                return 0;
        }
    }
}

} // namespace SelectionOwner
