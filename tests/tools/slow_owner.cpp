// Owns the CLIPBOARD selection with a text and an image, and is as busy as a
// browser encoding a large picture: asked for the image, it answers nothing
// to anyone for <delay-ms>, then sends it.
// Usage: slow_owner <delay-ms> <text> <image-file>
// Prints "ready" once it owns the selection; ends with its standard input.
#include "tools/selection_owner.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

int main(int argc, char *argv[])
{
    if (argc < 4)
        return 2;
    const int delayMs = std::atoi(argv[1]);
    const std::string text = argv[2];
    std::ifstream file(argv[3], std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy || image.empty())
        return 1;
    XSetErrorHandler(SelectionOwner::ignoreErrors);
    const Window window = SelectionOwner::makeWindow(dpy);
    const Atom targets = XInternAtom(dpy, "TARGETS", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom png = XInternAtom(dpy, "image/png", False);
    if (!SelectionOwner::own(dpy, window, XInternAtom(dpy, "CLIPBOARD", False)))
        return 1;

    return SelectionOwner::serve(dpy, [&](const XEvent &event) {
        if (event.type != SelectionRequest)
            return true;
        const XSelectionRequestEvent &request = event.xselectionrequest;
        if (request.target == targets) {
            SelectionOwner::offer(dpy, request, {targets, utf8, png});
        } else if (request.target == utf8) {
            SelectionOwner::give(dpy, request, utf8, text);
        } else if (request.target == png) {
            ::usleep(useconds_t(delayMs) * 1000);
            SelectionOwner::give(dpy, request, png, image);
        } else {
            SelectionOwner::reply(dpy, request, None);
        }
        return true;
    });
}
