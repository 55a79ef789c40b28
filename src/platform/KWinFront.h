#pragma once

#include <QDBusConnection>
#include <QString>

#include <optional>

// KDE Plasma's window manager names its active window to a script of ours,
// which calls us back on the session bus: a window off the accessibility bus
// (Konsole, foot) is known by its process and desktop entry all the same.
namespace KWinFront {

struct Window
{
    qint64 pid = 0;
    QString resourceClass; // the app_id, or WM_CLASS for an Xwayland window
    QString desktopFile;   // the desktop entry KWin matched, may be empty
};

// The script KWin runs: it calls `method` of `interface` at `path` of
// `service` with the active window's pid, class and desktop entry as texts,
// now and at each activation (KWin 5's and 6's names for them).
QString script(const QString &service, const QString &path, const QString &interface, const QString &method);

// Starts following (once per connection); nothing happens where KWin does not answer.
void follow(QDBusConnection bus);

// The window KWin named last; none before it named one, or when it said no
// window is active.
std::optional<Window> active();

// Takes KWin's word for the active window (the bus's callback; tests).
void activated(const QString &pid, const QString &resourceClass, const QString &desktopFile);

} // namespace KWinFront
