#pragma once

#include "platform/Clipboard.h"
#include "platform/SelectionReader.h"

#include <QFuture>
#include <QtGlobal>

#include <functional>
#include <optional>

// The clipboard and PRIMARY of the Wayland session through the compositor's
// data-control protocol (wlroots compositors, KDE Plasma): what Xwayland does
// not hand to X11 clients while a Wayland window is in front. Setting it makes
// this process the owner, serving the content from memory until another owner
// takes over. Main thread.
namespace WaylandClipboard {

// What serving one read of ours may cost: a reader silent this long, or not
// done by the deadline, is cut off; beyond this many readers at once, a new
// one gets nothing.
constexpr int kWriteSilenceMs = 5000;
constexpr int kWriteDeadlineMs = 60000;
constexpr int kMaxWriters = 16;

// Whether the compositor offers it (and the connection is up).
bool available();

// Another client's offer, read like SelectionReader::read(): each answer within
// `silenceMs`, the whole read within `budgetMs`, formats above `maxBytes` left
// out. None when the protocol is not available.
std::optional<SelectionReader::Result> read(Clipboard::Mode mode, int silenceMs, int budgetMs, qint64 maxBytes,
                                            const std::function<QStringList(const QStringList &offered)> &wanted);

// The same, with the reading on a thread: the main thread goes on while a
// slow owner takes its time.
QFuture<std::optional<SelectionReader::Result>>
readAsync(Clipboard::Mode mode, int silenceMs, int budgetMs, qint64 maxBytes,
          const std::function<QStringList(const QStringList &offered)> &wanted);

// Puts `formats` on the selection, served from here (those in `spooled` from
// their file); an empty list clears it. Returns once the compositor has taken it.
void set(Clipboard::Mode mode, const QList<QPair<QString, QByteArray>> &formats, const SpooledFormats &spooled = {});

// Whether the selection is ours, and what we put there.
bool ownedHere(Clipboard::Mode mode);
Clipboard::Snapshot own(Clipboard::Mode mode);

// Grows by one at each change of CLIPBOARD, ours or not.
quint64 changeCount();

// The X server time (SelectionOwners::serverTime()) at which another client
// last took the selection, when it still holds it; none otherwise.
std::optional<quint64> takenAt(Clipboard::Mode mode);

// The MIME types offered along with a snapshot's "text/plain" (UTF-8): what
// Wayland and X11 clients ask for text.
QStringList textTypes();

// Called on the main thread each time a client reads a type of what we put on
// a selection (a clipboard manager copying it, the paste target fetching it).
void onRead(void (*read)(Clipboard::Mode mode, const QString &type));

// Called by the connection once its globals are known.
void attach();

} // namespace WaylandClipboard
