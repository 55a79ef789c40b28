#pragma once

#include <chrono>

class QCoreApplication;

namespace QuitSignals {

// Ctrl+C in a terminal or a session logout (SIGINT, SIGTERM, SIGHUP) quits
// through `app`'s event loop, so the pending saves are written like at any
// other quit. A second signal ends the process at once, and so does a quit
// during which the process did next to no work for `bound`: it is stuck, not
// slowed down by other programs.
// However busy, a quit ends within kMaxBounds times `bound`.
void install(QCoreApplication *app, std::chrono::seconds bound = std::chrono::seconds(5));
// Takes the signals from the first moment of a start: one that comes before
// install() is kept, and the event loop quits as soon as it runs.
void early();

inline constexpr int kMaxBounds = 6;

} // namespace QuitSignals
