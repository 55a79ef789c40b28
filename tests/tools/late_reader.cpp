// Reads CLIPBOARD the way a browser pastes: at each line on its standard input
// its main process asks for TARGETS and UTF8_STRING at once, and its page,
// --read-after=MS later (busy elsewhere meanwhile), asks for TARGETS and then
// --target (UTF8_STRING by default) again, and prints what that last read gave:
// "read: <bytes>", or "read: none" when refused. Prints "window <id>" once ready.
#include "tools/selection_owner.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// One conversion, waited for up to two seconds; none when refused or unanswered.
bool convert(Display *dpy, Window window, Atom target, std::string *bytes)
{
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom property = XInternAtom(dpy, "OMBRY_LATE_READ", False);
    XConvertSelection(dpy, clipboard, target, property, window, CurrentTime);
    XFlush(dpy);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        if (!XCheckTypedWindowEvent(dpy, window, SelectionNotify, &event)) {
            pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&fd, 1, 20);
            continue;
        }
        if (event.xselection.property == None)
            return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        XGetWindowProperty(dpy, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                           &data);
        if (bytes && data)
            bytes->assign(reinterpret_cast<const char *>(data), count * size_t(format / 8));
        if (data)
            XFree(data);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    int readAfterMs = 0;
    std::string targetName = "UTF8_STRING";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--read-after=", 13) == 0)
            readAfterMs = std::atoi(argv[i] + 13);
        else if (std::strncmp(argv[i], "--target=", 9) == 0)
            targetName = argv[i] + 9;
    }
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    XSetErrorHandler(SelectionOwner::ignoreErrors);
    const Window window = SelectionOwner::makeWindow(dpy);
    const Atom targets = XInternAtom(dpy, "TARGETS", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom target = XInternAtom(dpy, targetName.c_str(), False);
    XSync(dpy, False);
    std::printf("window %lu\n", window);
    std::fflush(stdout);
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        convert(dpy, window, targets, nullptr);
        convert(dpy, window, utf8, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(readAfterMs));
        convert(dpy, window, targets, nullptr);
        std::string bytes;
        if (convert(dpy, window, target, &bytes))
            std::printf("read: %s\n", bytes.c_str());
        else
            std::puts("read: none");
        std::fflush(stdout);
    }
    return 0;
}
