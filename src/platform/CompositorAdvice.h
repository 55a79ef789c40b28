#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a Wayland user is told to paste into their compositor's configuration so
// that its key bindings reach the program (`--action`), and how the program
// binds Escape there only while it records. Pure: the data tables of the tests
// cover each compositor.
namespace CompositorAdvice {

// The compositor by its own signs: sway sets SWAYSOCK but no XDG_CURRENT_DESKTOP,
// Hyprland HYPRLAND_INSTANCE_SIGNATURE, Wayfire WAYFIRE_SOCKET, labwc LABWC_PID,
// niri NIRI_SOCKET; river only offers its control protocol (`riverControl`).
// Else the desktop named first in XDG_CURRENT_DESKTOP, lower-case ("gnome",
// "kde"…); empty when nothing tells.
QString recognise(const std::function<QString(const char *)> &environment, bool riverControl);

// `path` as one word of the shell that the compositor's exec hands the command to.
QString shellWord(const QString &path);

struct Binding
{
    QString action; // "dictee-debut"…
    QString keys;   // as the compositor writes them ("Control_R", "Ctrl+Mod1+c")
    bool release = false;
};
// One line per action, for `compositor`, with the dictation key `keysym`
// ("Control_R"); empty for a compositor whose bindings cannot be written as lines.
QStringList bindingLines(const QString &compositor, const QString &executable, const QString &keysym);

// The advice of the permissions card's keys row on the actions route.
QString bindingAdvice(const QString &compositor, const QString &executable, const QString &keysym,
                      const QString &keyLabel);

// The commands that bind Escape to "annuler" while a recording runs, and free it
// after; empty when the compositor cannot be told at run time.
struct EscapeCommands
{
    QStringList bind;   // program, then arguments
    QStringList unbind;
    QString note;       // the journal's line when the user's own binding is in the way
};
// `swayConfig` is sway's configuration text (`swaymsg -t get_config`): a binding
// of the user's on plain Escape is put back once the recording ends, or, where
// it cannot be put back as it was, Escape is not bound over it.
EscapeCommands escapeCommands(const QString &compositor, const QString &executable, const QString &swayConfig = {});

// The user's binding of plain Escape in sway's default mode: the statement as
// written ("bindsym --to-code Escape mode default") in its words.
struct SwayBinding
{
    QString keyword; // "bindsym" or "bindcode"
    QStringList flags;
    QString key;
    QString command;
};
std::optional<SwayBinding> swayEscapeBinding(const QString &config);

} // namespace CompositorAdvice
