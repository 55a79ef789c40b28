#pragma once

#include <QByteArray>

#include <memory>

class ClipboardSpool;

// Serves one read of what we offer on a Wayland selection: writes the bytes
// (or a spooled format's file) into the reader's pipe on a thread of its own,
// so a reader that takes its time never stalls the program, and closes the
// pipe when done.
namespace PipeWriter {

struct Bounds
{
    // A reader that takes nothing for this long is cut off…
    int silenceMs = 5000;
    // …and so is one not done by then.
    int deadlineMs = 60000;
    // Past this many readers served at once, a new one gets its pipe closed.
    int maxWriters = 16;
};

// False (the pipe closed at once) when `bounds.maxWriters` are already under way.
bool serve(QByteArray bytes, std::shared_ptr<const ClipboardSpool> spool, int fd, const Bounds &bounds);
// Writers under way in this process.
int running();

} // namespace PipeWriter
