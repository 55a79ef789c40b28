// A minimal clipboard manager: when an application that owns the clipboard
// quits, it asks us (SAVE_TARGETS on CLIPBOARD_MANAGER) to keep the content;
// we copy its text and serve it from then on. Prints "ready" once it manages
// the clipboard, then "kept <text>" for each hand-over; ends with its input.
#include "tools/selection_owner.h"

int main()
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return 1;
    const Window window = SelectionOwner::makeWindow(dpy);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom manager = XInternAtom(dpy, "CLIPBOARD_MANAGER", False);
    const Atom saveTargets = XInternAtom(dpy, "SAVE_TARGETS", False);
    const Atom targets = XInternAtom(dpy, "TARGETS", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom property = XInternAtom(dpy, "CLIP_KEEPER", False);
    if (!SelectionOwner::own(dpy, window, manager))
        return 1;

    std::string kept;
    bool owning = false;
    // The hand-over under way: the quitting owner's request, answered once its
    // text has come.
    bool saving = false;
    XSelectionRequestEvent pendingSave{};
    return SelectionOwner::serve(dpy, [&](const XEvent &event) {
        if (event.type == SelectionClear && event.xselectionclear.selection == clipboard) {
            owning = false;
            return true;
        }
        if (event.type == SelectionNotify && saving && event.xselection.selection == clipboard) {
            saving = false;
            kept.clear();
            if (event.xselection.property != None) {
                Atom type;
                int format;
                unsigned long items, after;
                unsigned char *data = nullptr;
                XGetWindowProperty(dpy, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items,
                                   &after, &data);
                if (data) {
                    kept.assign(reinterpret_cast<const char *>(data), items);
                    XFree(data);
                }
            }
            XSetSelectionOwner(dpy, clipboard, window, CurrentTime);
            owning = XGetSelectionOwner(dpy, clipboard) == window;
            SelectionOwner::reply(dpy, pendingSave, pendingSave.property);
            std::printf("kept %s\n", kept.c_str());
            std::fflush(stdout);
            return true;
        }
        if (event.type != SelectionRequest)
            return true;
        const XSelectionRequestEvent request = event.xselectionrequest;
        if (request.selection == manager && request.target == saveTargets) {
            // Ask the owner for its text; the answer comes as an event above.
            saving = true;
            pendingSave = request;
            XDeleteProperty(dpy, window, property);
            XConvertSelection(dpy, clipboard, utf8, property, window, CurrentTime);
            XFlush(dpy);
        } else if (request.selection == clipboard && owning && request.target == targets) {
            SelectionOwner::offer(dpy, request, {targets, utf8});
        } else if (request.selection == clipboard && owning && request.target == utf8) {
            SelectionOwner::give(dpy, request, utf8, kept);
        } else {
            SelectionOwner::reply(dpy, request, None);
        }
        return true;
    });
}
