#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class DictationController;
class SingleInstance;

namespace Startup {

// The Qt platform our windows use when the session sets `session` in
// QT_QPA_PLATFORM: the session's choice less the Wayland plugins, else xcb.
QByteArray platformFor(const QByteArray &session);

// Why the program cannot start without an X display: `display`, `wayland` and
// `desktop` as the session sets DISPLAY, WAYLAND_DISPLAY and
// XDG_CURRENT_DESKTOP; Xwayland absent from the machine, installed but switched
// off in the compositor, or running (`xListening`: the display's socket is
// there) and refusing us.
QString noDisplayMessage(const QString &display, const QString &wayland, bool xwaylandInstalled,
                         const QString &desktop, bool xListening);
// The same for this process's environment and machine.
QString noDisplayMessageHere();

// The program's actions handed to this copy over the bus drive the controller
// as its keys do.
void wireActions(SingleInstance &instance, DictationController *controller);

// Creates the application, runs the start-up steps and the event loop.
int run(int argc, char *argv[]);

// The steps once the event loop runs: the identity migration, the settings and
// their theme, then the command line. True when a diagnostic switch took over,
// in which case nothing else is set up.
bool finishLaunching(const QStringList &arguments);

} // namespace Startup
