#pragma once

#include <functional>

// The X server going away under the program (a logout, a crashed display):
// Xlib and Qt's X connection would end the process at once with status 1, with
// its pending work half done. Instead `lost` runs once, on the main thread
// (install() is called there), and the process then ends with status 0.
// `lost` must not touch the display.
namespace DisplayLoss {

void install(std::function<void()> lost);

// What Qt says when its X connection broke (the start of its warning).
bool isLossWarning(const char *message);

} // namespace DisplayLoss
