#pragma once

#include "platform/ClipboardSpool.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

// The CLIPBOARD selection (and PRIMARY where asked): our own text through
// QClipboard, the user's content put back as it was offered. Setting it makes
// this process the owner; what it still serves of the user's at quit is handed
// to a clipboard manager, or to a small process of ours.
namespace Clipboard {

// A deep copy of every format the clipboard offered, in the owner's order.
// Empty when the clipboard was empty.
struct Snapshot
{
    QList<QPair<QString, QByteArray>> formats;
    // The X property type of a format answered under another name (TEXT as
    // STRING): it is answered the same way when it comes back.
    QHash<QString, QString> types;
    // What the owner offered and could not be kept (too slow, too large), by
    // its target names.
    QStringList leftOut;
    // The large formats, kept in files: their bytes above are empty.
    SpooledFormats spooled;
    // Of `leftOut`, those larger than `sizeCap`; the others came too late.
    QStringList tooLarge;
    qint64 sizeCap = 0;
    bool isEmpty() const { return formats.isEmpty(); }
    // A format's bytes, read back from its file when it has one.
    QByteArray data(const QString &format) const;
    // Every format with its bytes in memory.
    QList<QPair<QString, QByteArray>> materialized() const;
    // The plain text it holds, if any.
    std::optional<QString> text() const;
};

// What a snapshot of another owner may cost: the owner gets this long for each
// answer and the whole read this long in all; a format larger than the cap is
// left out (said in the journal).
constexpr int kSnapshotSilenceMs = 500;
constexpr int kSnapshotBudgetMs = 1000;
constexpr qint64 kSnapshotMaxFormatBytes = 8 * 1024 * 1024;
// The snapshot taken off the main thread before a paste keeps what a desktop
// copy holds (a photo copied from a browser is tens of megabytes as PNG), and
// bounds the owner's silence rather than its pace: the list within
// kSnapshotListMs, each answer or piece of one within kSnapshotFormatMs of the
// last (a browser encodes a large image in seconds), all within
// kSnapshotLongBudgetMs, which a busy machine copying a photo stays well
// inside, below the dictation's own 40 s watchdog.
constexpr int kSnapshotListMs = 2000;
constexpr int kSnapshotFormatMs = 4000;
constexpr int kSnapshotLongBudgetMs = 30000;
constexpr qint64 kSnapshotLongMaxFormatBytes = 256 * 1024 * 1024;

// CLIPBOARD, or PRIMARY (the X selection that Shift+Insert and the middle button paste).
enum class Mode { Clipboard, Primary };

// Whether a target offered on a selection is data to keep: not the protocol's
// own requests (TARGETS, MULTIPLE, SAVE_TARGETS, TIMESTAMP, DELETE…) nor the
// server resources and owner facts X11 also lists, nor a format whose reading
// changes the owner's state (an office suite's link, which bookmarks the
// document).
bool isData(const QString &target);
// The offered targets a snapshot reads, in reading order: the best text one,
// the HTML, then every other data format as the owner listed it.
QStringList wantedTargets(const QStringList &offered);

// Main thread, with the short bounds above.
Snapshot snapshot(Mode mode = Mode::Clipboard);
// The same with the longer bounds: another owner is read on a thread and a
// connection of its own, the main thread goes on meanwhile.
QCoro::Task<Snapshot> snapshotAsync(Mode mode = Mode::Clipboard);
// What the capsule says of a snapshot that is to come back: nothing when whole,
// else what of it was not kept (the image, the formatting…) and why.
QString keptNote(const Snapshot &snapshot);
// Clears the clipboard, then writes `saved` back unless it is empty: on X11
// each target with its own bytes and type, in the owner's order.
void restore(const Snapshot &saved, Mode mode = Mode::Clipboard);
// What X11 clients are told `saved` offers once put back: its formats in the
// owner's order, UTF8_STRING after them when its text came under other names
// only (the toolkit answers it from that text), then the protocol's own.
QStringList restoredTargets(const Snapshot &saved);
// Clears the clipboard and puts `text` on it as plain text.
void setText(const QString &text, Mode mode = Mode::Clipboard);
// The same, offered as `html` as well.
void setRichText(const QString &text, const QString &html);
void clear();
// The clipboard's text; none when it holds no text.
std::optional<QString> text();

// Whether this process currently owns the clipboard.
bool ownedHere(Mode mode = Mode::Clipboard);

// Whether a request that another client made of our selection is the paste
// target fetching the text: a text target, asked by the X client that made
// `targetWindow` (every id of one client shares the bits outside
// `clientMask`). A clipboard manager copying each new owner does not count, nor
// does anyone when the target is unknown (0), except on Xwayland's bridge
// (`bridged`): there a window of the Wayland session, which has no X window,
// reads through the bridge, which does not say for whom, and a text read once
// the paste key went out (`sinceKeyMs`, none before) counts.
bool fetchesText(const QString &target, unsigned long requestor, unsigned long targetWindow, unsigned long clientMask,
                 bool bridged = false, std::optional<qint64> sinceKeyMs = std::nullopt);
// Whether a read of the text we put on the clipboard through the compositor's
// data-control protocol, which does not say who reads, is the paste target
// fetching it: a text type read once the paste key went out (`sinceKeyMs`,
// none before). A clipboard manager copies each new offer before that.
bool fetchesOffer(const QString &type, std::optional<qint64> sinceKeyMs);
// The X server's resource-id mask for its clients; 0 without an X server.
unsigned long clientMask();

// The requests of the selections this process owns, seen on the toolkit's own
// connection just before it answers them. Main thread.
class Requests final : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    // `target` is empty for targets that name no text.
    void requested(bool primary, const QString &target, unsigned long requestor);
    // A type of what we put on a selection through data-control was read.
    void offerRead(bool primary, const QString &type);
};
// The one watcher, following from its first call; null without an X server
// and without data-control.
Requests *requests();

// Grows by one each time the clipboard changes owner or content, ours or not.
quint64 changeCount();

// At quit: what this process still serves on the clipboard and PRIMARY is
// handed to the clipboard manager when one runs (the owner of
// CLIPBOARD_MANAGER), else to a process of ours that serves it until another
// owner takes over, waiting at most `budgetMs`; then nothing is left for the
// toolkit to hand over at its exit, where it would wait up to 5 s. True when
// everything was handed over.
bool handOverAtQuit(int budgetMs);

} // namespace Clipboard
