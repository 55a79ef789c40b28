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

// Where a sway user's lines go, chosen from the configuration sway reads.
struct ConfigPlace
{
    QString file;         // as the user would type it ("~/.config/sway/config")
    QString systemConfig; // set when sway reads the system's default: `file` is to be
                          // made, starting by including it so the desktop stays whole
    bool ownFile = false; // a file of ours in a folder the configuration includes whole
};
// `configPath` is the file sway reads (empty: unknown), `includes` the patterns
// its configuration includes, resolved ("/home/a/.config/sway/config.d/*").
ConfigPlace swayPlace(const QString &home, const QString &configHome, const QString &configPath,
                      const QStringList &includes);

// The line that starts the program with the session, where the compositor does
// not run the desktop's autostart entries; empty elsewhere.
QString loginLine(const QString &compositor, const QString &executable);
// What the launch-at-login setting says there; empty elsewhere.
QString loginNote(const QString &compositor, const QString &executable);

// The advice of the permissions card's keys row on the actions route.
QString bindingAdvice(const QString &compositor, const QString &executable, const QString &keysym,
                      const QString &keyLabel, const ConfigPlace &place = {});

// The commands that bind Escape to "annuler" while a recording runs, and free it
// after; empty when the compositor cannot be told at run time.
struct EscapeCommands
{
    QStringList bind;   // program, then arguments
    QStringList unbind;
    QString note;       // the journal's line when the user's own binding is in the way
    // The same in a later notation, for a compositor that refuses the first.
    QStringList laterBind;
    QStringList laterUnbind;
};
// Escape is bound alone and with every modifier that may be held with it. On
// sway, for each keyboard layout group: a group's binding is a binding apart,
// which wins over the user's plain ones without replacing them, so that freeing
// it leaves theirs; only those the configuration already binds for a group are
// left out. On Hyprland and river ours would replace the user's of the same
// modifiers: those are left out. `bound` is what `escapeBound` gives.
EscapeCommands escapeCommands(const QString &compositor, const QString &executable, const QString &bound = {});

// A binding of sway's default mode, variables replaced.
struct SwayBinding
{
    QString keyword; // "bindsym" or "bindcode"
    QStringList flags;
    QString key;     // with its modifiers ("Mod4+Escape")
    QString command;
};
QList<SwayBinding> swayBindings(const QString &config);

// How the configuration is reached on disk.
struct Files
{
    std::function<std::optional<QString>(const QString &path)> read;
    std::function<QStringList(const QString &dir)> list; // entry names
    std::function<QString(const char *)> environment;
};

// This computer's files and environment.
Files diskFiles();

// What tells, just before Escape is bound, which Escape bindings the user has:
// the command to run (empty: nothing to ask), then its answer turned into the
// `bound` of `escapeCommands` (sway: the configuration with its includes;
// Hyprland: its bindings; river: its init script, read from disk).
QStringList escapeProbe(const QString &compositor);
QString escapeBound(const QString &compositor, const QByteArray &probed, const Files &files);

// The file sway reads when started without `-c`, by its search order; empty when none.
QString swayConfigPath(const Files &files);

struct Expanded
{
    QString text;        // `include` lines replaced by what they include
    QStringList includes; // each pattern as resolved
};
// sway's configuration as sway reads it: each `include` replaced in place by
// the files it names (globs, ~, environment and configuration variables, paths
// relative to the including file), each file once.
Expanded swayExpand(const QString &text, const QString &path, const Files &files);

// Where this user's sway lines go, from the files on disk.
ConfigPlace swayPlaceOnDisk();

} // namespace CompositorAdvice
