#pragma once

#include <QString>

// The lock that the one running copy of the program holds for the session,
// through a file in the runtime folder: it needs no session bus, and the kernel
// lets it go when the copy ends, however it ends.
namespace SessionLock {

// $XDG_RUNTIME_DIR/com.corvanel.ombryvoice.lock (Qt's runtime folder when unset);
// empty when there is no usable runtime folder.
QString path();

// Takes the lock for the rest of the process: true when this copy holds it
// (also when there is no file to lock, so that a broken runtime folder never
// stops the program); false when another copy holds it.
bool take();

} // namespace SessionLock
