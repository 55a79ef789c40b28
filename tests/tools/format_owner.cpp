// Owns the CLIPBOARD selection with formats given as arguments, each
// "<target>[:<type>]=<hex bytes>", answered with exactly those bytes under that
// property type (the target's own name when none is given), as an application
// offers its private formats and Latin-1 text. Also offers TIMESTAMP and
// DELETE, which are not data. Prints "ready" once it owns the selection; ends
// with its standard input or when another owner takes the selection, printing
// "lost" then (with --hear-after=MS, that long after the server told it, as
// a busy application hears it). With --hang=TARGET, that target is offered
// too and never answered, as a busy office suite leaves its embedded document.
#include "tools/selection_owner.h"

#include <algorithm>

namespace {

struct Format
{
    Atom target;
    Atom type;
    std::string bytes;
};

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
    XSetErrorHandler(SelectionOwner::ignoreErrors);
    std::vector<Format> formats;
    int hearAfterMs = 0;
    std::vector<Atom> hanging;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--hear-after=", 0) == 0) {
            hearAfterMs = std::stoi(arg.substr(13));
            continue;
        }
        if (arg.rfind("--hang=", 0) == 0) {
            hanging.push_back(XInternAtom(dpy, arg.substr(7).c_str(), False));
            continue;
        }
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
    const Window window = SelectionOwner::makeWindow(dpy);
    const Atom targets = XInternAtom(dpy, "TARGETS", False);
    const Atom timestamp = XInternAtom(dpy, "TIMESTAMP", False);
    const Atom remove = XInternAtom(dpy, "DELETE", False);
    if (!SelectionOwner::own(dpy, window, XInternAtom(dpy, "CLIPBOARD", False)))
        return 1;

    return SelectionOwner::serve(dpy, [&](const XEvent &event) {
        if (event.type == SelectionClear) {
            // A busy application's loop comes to the event late.
            if (hearAfterMs > 0)
                ::usleep(useconds_t(hearAfterMs) * 1000);
            std::puts("lost");
            std::fflush(stdout);
            return false;
        }
        if (event.type != SelectionRequest)
            return true;
        const XSelectionRequestEvent &request = event.xselectionrequest;
        if (request.target == targets) {
            std::vector<Atom> offered = {targets, timestamp, remove};
            offered.insert(offered.end(), hanging.begin(), hanging.end());
            for (const Format &f : formats)
                offered.push_back(f.target);
            SelectionOwner::offer(dpy, request, offered);
            return true;
        }
        if (std::find(hanging.begin(), hanging.end(), request.target) != hanging.end())
            return true;
        // The last of a target given twice wins.
        const Format *chosen = nullptr;
        for (const Format &f : formats)
            if (request.target == f.target)
                chosen = &f;
        if (chosen)
            SelectionOwner::give(dpy, request, chosen->type, chosen->bytes);
        else
            SelectionOwner::reply(dpy, request, None);
        return true;
    });
}
