#pragma once

#include "platform/Clipboard.h"

// What the user's clipboard holds when the program quits outlives it, as
// xclip's and wl-copy's content does: a process of ours (the program itself,
// started with kSwitch) serves it until another owner takes over.
namespace ClipboardKeeper {

// The first argument that makes the program a keeper instead.
inline constexpr char kSwitch[] = "--garde-presse-papiers";

enum class Route { X11, Wayland };

// The program started as the keeper: this one, unless a test names the
// program's binary.
void setProgram(const QString &path);

// Starts a keeper serving `content` on `mode` through `route`; true once it
// holds the selection, within `budgetMs`.
bool handOver(const Clipboard::Snapshot &content, Clipboard::Mode mode, Route route, int budgetMs);

// The keeper's own life: reads the content on its standard input, takes the
// selection and serves it until another owner takes it. Exit status 1 when it
// could not take it.
int run(int argc, char *argv[]);

} // namespace ClipboardKeeper
