#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What sway's IPC tells of the focused window that the Wayland window list does
// not: the process behind it (a terminal started as `foot -a name` is known by
// its executable only).
namespace SwayTree {

struct Focused
{
    qint64 pid = 0;
    QString appId; // empty for an Xwayland window
};

// The focused window of a GET_TREE reply; none when no window has the focus.
std::optional<Focused> focusedIn(const QByteArray &tree);

// Asks the sway of SWAYSOCK, bounded to a fraction of a second; none when no
// sway answers.
std::optional<Focused> focused();

} // namespace SwayTree
