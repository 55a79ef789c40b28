#pragma once

#include <QtGlobal>

namespace Clock {

// Milliseconds on the process's one monotonic clock, for intervals.
qint64 monotonicMs();

// The system's monotonic clock (shared by every process of the machine), in ms.
qint64 systemMonotonicMs();
// A moment of the system's monotonic clock on monotonicMs().
qint64 fromSystemMonotonic(qint64 systemMs);
// When this process was started, on the system's monotonic clock: for a
// process that a key binding spawns, the moment of its key.
qint64 processStartMs();

} // namespace Clock
