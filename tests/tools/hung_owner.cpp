// Owns the CLIPBOARD selection and never hands its content over: a hung
// application as the clipboard sees it.
// Usage: hung_owner silent     (never answers anything)
//        hung_owner list       (answers TARGETS, never the data)
// Prints "ready" once it owns the selection; ends with its standard input.
#include "tools/selection_owner.h"

#include <cstring>

int main(int argc, char *argv[])
{
    const bool list = argc > 1 && std::strcmp(argv[1], "list") == 0;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    const Window window = SelectionOwner::makeWindow(dpy);
    if (!SelectionOwner::own(dpy, window, XInternAtom(dpy, "CLIPBOARD", False)))
        return 1;

    const Atom targets = XInternAtom(dpy, "TARGETS", False);
    const std::vector<Atom> offered = {targets, XInternAtom(dpy, "UTF8_STRING", False),
                                       XInternAtom(dpy, "image/png", False)};
    return SelectionOwner::serve(
        dpy,
        [&](const XEvent &event) {
            // Data requests are left hanging.
            if (event.type == SelectionRequest && event.xselectionrequest.target == targets)
                SelectionOwner::offer(dpy, event.xselectionrequest, offered);
            return true;
        },
        list);
}
