// Owns the CLIPBOARD selection with formats given as arguments, each
// "<target>[:<type>]=<hex bytes>", answered with exactly those bytes under that
// property type (the target's own name when none is given), as an application
// offers its private formats and Latin-1 text. Also offers TIMESTAMP and
// DELETE, which are not data. Prints "ready" once it owns the selection; ends
// with its standard input or when another owner takes the selection.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>
#include <vector>
#include <poll.h>
#include <unistd.h>

namespace {

struct Format
{
    Atom target;
    Atom type;
    std::string bytes;
};

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0;
}

std::string fromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

int main(int argc, char *argv[])
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    XSetErrorHandler(ignoreErrors);
    std::vector<Format> formats;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.rfind('=');
        if (eq == std::string::npos)
            return 2;
        std::string name = arg.substr(0, eq);
        std::string type = name;
        if (const size_t colon = name.find(':'); colon != std::string::npos) {
            type = name.substr(colon + 1);
            name = name.substr(0, colon);
        }
        formats.push_back({XInternAtom(dpy, name.c_str(), False), XInternAtom(dpy, type.c_str(), False),
                           fromHex(arg.substr(eq + 1))});
    }
    const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom targets = XInternAtom(dpy, "TARGETS", False);
    const Atom timestamp = XInternAtom(dpy, "TIMESTAMP", False);
    const Atom remove = XInternAtom(dpy, "DELETE", False);
    XSetSelectionOwner(dpy, clipboard, window, CurrentTime);
    XSync(dpy, False);
    if (XGetSelectionOwner(dpy, clipboard) != window)
        return 1;
    std::puts("ready");
    std::fflush(stdout);

    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(dpy), POLLIN, 0}};
        if (!XPending(dpy))
            ::poll(fds, 2, -1);
        if (fds[0].revents) {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0)
                return 0;
        }
        while (XPending(dpy)) {
            XEvent event;
            XNextEvent(dpy, &event);
            if (event.type == SelectionClear)
                return 0;
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent &request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;
            if (request.target == targets) {
                std::vector<long> offered = {long(targets), long(timestamp), long(remove)};
                for (const Format &f : formats)
                    offered.push_back(long(f.target));
                XChangeProperty(dpy, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(offered.data()), int(offered.size()));
                reply.xselection.property = request.property;
            }
            for (const Format &f : formats) {
                if (request.target != f.target)
                    continue;
                XChangeProperty(dpy, request.requestor, request.property, f.type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(f.bytes.data()), int(f.bytes.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(dpy, request.requestor, False, 0, &reply);
            XFlush(dpy);
        }
    }
}
