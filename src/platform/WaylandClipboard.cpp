/*
 * Keeps a process-wide view of the Wayland CLIPBOARD and PRIMARY through a data-control device on
 * the shared compositor connection, and both reads and serves them. Device events build an Offer
 * for each introduced offer and collect its MIME types. When the compositor names an offer as a
 * selection, it moves into that mode's Side and the offer it replaces is destroyed. Reading asks
 * the current offer for each wanted type through a pipe, then drains the pipes in order under one
 * clock, either on the caller's thread or on a worker. Setting creates a Source that the
 * compositor asks to write into readers' pipes until it cancels the source, which frees it;
 * attach() must run once the globals are known, and forget() clears everything when the connection
 * breaks.
 */
#include "platform/WaylandClipboard.h"

#include "platform/FdIo.h"
#include "platform/PipeWriter.h"
#include "platform/SelectionOwners.h"
#include "platform/WaylandDesktop.h"

#include <QElapsedTimer>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <wayland-client.h>
#include "wlr-data-control-unstable-v1-client.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace WaylandClipboard {
namespace {

// One offer from another client, with the MIME types its offer events announced. It is parked in
// State::introduced, then held by a Side until dropOffer destroys it together with its protocol
// object.
struct Offer
{
    zwlr_data_control_offer_v1 *object = nullptr;
    QStringList types;
};

// What we put on one selection. Formats are served from memory, those also in spooled are served
// from their file, and mode tells sourceCancelled which Side to clear.
struct Source
{
    zwlr_data_control_source_v1 *object = nullptr;
    QList<QPair<QString, QByteArray>> formats;
    SpooledFormats spooled;
    Clipboard::Mode mode = Clipboard::Mode::Clipboard;
};

// One selection's slot. takenAt holds SelectionOwners::serverTime() from a selection event that
// named an offer while no source of ours was held; otherwise it is reset.
struct Side
{
    Offer *current = nullptr;
    // Ours while the compositor has not cancelled it.
    Source *own = nullptr;
    std::optional<quint64> takenAt;
};

// sides[0] is CLIPBOARD and sides[1] PRIMARY, as side() maps them; changes counts CLIPBOARD
// selection events only, ours included.
struct State
{
    zwlr_data_control_device_v1 *device = nullptr;
    // Offers introduced and not yet named as a selection.
    QHash<zwlr_data_control_offer_v1 *, Offer *> introduced;
    Side sides[2];
    quint64 changes = 0;
};

State &state()
{
    static State s;
    return s;
}

Side &side(Clipboard::Mode mode)
{
    return state().sides[mode == Clipboard::Mode::Primary ? 1 : 0];
}

// Appends the types in the order the compositor announces them; read() and readAsync() later pass
// this list to the caller's wanted().
void offerType(void *data, zwlr_data_control_offer_v1 *, const char *type)
{
    static_cast<Offer *>(data)->types.append(QString::fromUtf8(type));
}
const zwlr_data_control_offer_v1_listener kOfferListener = {offerType};

// Tolerates null, so a Side with no current offer can be passed as is.
void dropOffer(Offer *offer)
{
    if (!offer)
        return;
    zwlr_data_control_offer_v1_destroy(offer->object);
    delete offer;
}

// Destroying the proxy first means no further send or cancelled event reaches the Source being
// freed.
void dropSource(Source *source)
{
    zwlr_data_control_source_v1_destroy(source->object);
    delete source;
}

// Set by onRead(); while null, reads of our selections go unreported.
void (*gOnRead)(Clipboard::Mode, const QString &) = nullptr;

// Answers one reader: fd is the write end of its pipe, handed to PipeWriter under the write
// limits. Example: after set() with only text/plain, a request for UTF8_STRING finds no exact
// match and falls back to the text/plain bytes.
void sourceSend(void *data, zwlr_data_control_source_v1 *, const char *type, int32_t fd)
{
    const auto *source = static_cast<Source *>(data);
    const QString wanted = QString::fromUtf8(type);
    if (gOnRead)
        gOnRead(source->mode, wanted);
    const auto serve = [source, fd](const QString &format, const QByteArray &bytes) {
        // spooled.value(format) looks up that format's spool file, or yields an empty value for
        // formats held only in memory.
        PipeWriter::serve(bytes, source->spooled.value(format), fd, {kWriteSilenceMs, kWriteDeadlineMs, kMaxWriters});
    };
    // Each type as the owner gave it; a text that came as plain text only
    // answers every text type.
    for (const auto &[format, bytes] : source->formats) {
        if (format == wanted) {
            serve(format, bytes);
            return;
        }
    }
    if (textTypes().contains(wanted))
        for (const auto &[format, bytes] : source->formats)
            if (format == QLatin1String("text/plain")) {
                serve(format, bytes);
                return;
            }
    // Nothing matches, so closing the fd ends the reader's pipe without data.
    close(fd);
}

void sourceCancelled(void *data, zwlr_data_control_source_v1 *)
{
    auto *source = static_cast<Source *>(data);
    Side &s = side(source->mode);
    // This check keeps a newer source of ours on the same Side from being forgotten.
    if (s.own == source)
        s.own = nullptr;
    dropSource(source);
}
const zwlr_data_control_source_v1_listener kSourceListener = {sourceSend, sourceCancelled};

void dataOffer(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *object)
{
    // The listener goes on before anything else is dispatched, so no type event of the offer is
    // missed; the offer waits in introduced until a selection event claims it.
    auto *offer = new Offer;
    offer->object = object;
    zwlr_data_control_offer_v1_add_listener(object, &kOfferListener, offer);
    state().introduced.insert(object, offer);
}

// A null object means the selection is now empty. Example: the echo of our own set() arrives while
// s.own is set, so takenAt is cleared; another client's copy after our source was cancelled stamps
// it with the server time.
void selectionOf(Clipboard::Mode mode, zwlr_data_control_offer_v1 *object)
{
    State &st = state();
    Side &s = side(mode);
    Offer *offer = object ? st.introduced.take(object) : nullptr;
    // Guards against the same offer being named twice, which would otherwise destroy the offer
    // that is about to be stored.
    if (s.current != offer)
        dropOffer(s.current);
    s.current = offer;
    if (mode == Clipboard::Mode::Clipboard)
        ++st.changes;
    if (s.own || !offer)
        s.takenAt.reset();
    else
        s.takenAt = SelectionOwners::serverTime();
}

void selection(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *object)
{
    selectionOf(Clipboard::Mode::Clipboard, object);
}

void primarySelection(void *, zwlr_data_control_device_v1 *, zwlr_data_control_offer_v1 *object)
{
    selectionOf(Clipboard::Mode::Primary, object);
}

// After a lost connection the protocol objects are void, so only the C++ objects are deleted,
// without the destroy requests that dropOffer and dropSource would send.
void forget()
{
    State &st = state();
    st.device = nullptr;
    qDeleteAll(st.introduced);
    st.introduced.clear();
    for (Side &s : st.sides) {
        delete s.current;
        delete s.own;
        s = Side{};
    }
}

// The compositor ended the device: the current offers go with it, and available() stays false
// until attach() makes a new device.
void finished(void *, zwlr_data_control_device_v1 *device)
{
    zwlr_data_control_device_v1_destroy(device);
    State &st = state();
    st.device = nullptr;
    for (Side &s : st.sides) {
        dropOffer(s.current);
        s.current = nullptr;
        s.takenAt.reset();
    }
}

const zwlr_data_control_device_v1_listener kDeviceListener = {dataOffer, selection, finished, primarySelection};

// PRIMARY exists from manager version 2; WaylandDesktop binds at most that version.
bool primaryOffered()
{
    return zwlr_data_control_manager_v1_get_version(WaylandDesktop::dataControl()) >= 2;
}

// Asks the owner of `offer` for `type`: the end of the pipe it writes into,
// -1 when no pipe could be made.
int request(Offer *offer, const QString &type)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // Only our end waits with a deadline: owners write as to any pipe.
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    zwlr_data_control_offer_v1_receive(offer->object, type.toUtf8().constData(), fds[1]);
    // Our copy of the write end is closed right away, so end of file reaches us once the owner
    // closes its own copy.
    close(fds[1]);
    return fds[0];
}

// Reads the pipe `fd` into `out` and closes it: false when the owner fell
// silent or the budget ran out, `tooLarge` set when it offered more than
// `maxBytes`. Past ClipboardSpool::kFromBytes the bytes go on into `spool`.
// Any thread.
bool drain(int fd, int silenceMs, const QElapsedTimer &clock, int budgetMs, qint64 maxBytes, QByteArray *out,
           std::shared_ptr<ClipboardSpool> *spool, bool *tooLarge)
{
    // A failed request (-1) counts as a failed read, which drainAll handles like a timeout.
    if (fd < 0)
        return false;
    char buffer[65536];
    for (;;) {
        // The clock is shared across all pipes of one read, so a slow first owner eats into the
        // time left for later types.
        const qint64 left = budgetMs - clock.elapsed();
        if (left <= 0)
            break;
        pollfd ready{fd, POLLIN, 0};
        // Waits for the smaller of the silence limit and the remaining budget; for example,
        // silence 500 ms with 200 ms left waits 200 ms.
        const int n = poll(&ready, 1, int(std::min<qint64>(silenceMs, left)));
        // A signal interrupting poll is not silence, so the wait is retried.
        if (n < 0 && errno == EINTR)
            continue;
        // A timeout (0) or a poll error ends the read as failed; the fd is closed after the loop.
        if (n <= 0)
            break;
        const ssize_t got = FdIo::readSome(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EAGAIN)
            continue;
        // End of file returns true because the owner finished; a read error returns false.
        if (got <= 0) {
            close(fd);
            return got == 0;
        }
        // The size so far lives in the spool once one exists, otherwise in out.
        const qint64 had = *spool ? (*spool)->size() : out->size();
        // Over the cap, the partial data is discarded and success is reported along with tooLarge,
        // so drainAll moves on to the next type. Example: maxBytes 1000, with 900 held and 200
        // just read, gives 1100 > 1000.
        if (had + got > maxBytes) {
            *tooLarge = true;
            out->clear();
            spool->reset();
            close(fd);
            return true;
        }
        // Crossing the threshold moves what is held so far into a new spool file before this chunk
        // is appended.
        if (!*spool && had + got >= ClipboardSpool::kFromBytes) {
            // A failed file keeps it in memory.
            std::shared_ptr<ClipboardSpool> file = ClipboardSpool::make();
            if (file && file->append(*out)) {
                *spool = std::move(file);
                out->clear();
            }
        }
        if (*spool && !(*spool)->append(buffer, got)) {
            // The disk refused: the rest goes to memory.
            *out = (*spool)->bytes();
            spool->reset();
        }
        // Reached when no spool exists, or when the spool just failed and was folded back into
        // out.
        if (!*spool)
            out->append(buffer, got);
    }
    close(fd);
    return false;
}

// Reads the pipes of `types` in order, within the bounds. Any thread.
SelectionReader::Result drainAll(const QStringList &types, QList<int> fds, int silenceMs, int budgetMs, qint64 maxBytes)
{
    // The first failure marks the read as timed out and puts that type and every later one in
    // leftOut. drain has already closed the failing pipe, so only the later pipes are closed here.
    SelectionReader::Result result;
    QElapsedTimer clock;
    clock.start();
    for (qsizetype i = 0; i < types.size(); ++i) {
        QByteArray bytes;
        std::shared_ptr<ClipboardSpool> spool;
        bool tooLarge = false;
        if (!drain(fds[i], silenceMs, clock, budgetMs, maxBytes, &bytes, &spool, &tooLarge)) {
            result.timedOut = true;
            result.leftOut = types.mid(i);
            for (qsizetype j = i + 1; j < fds.size(); ++j)
                if (fds[j] >= 0)
                    close(fds[j]);
            break;
        }
        if (tooLarge) {
            // An oversized type is listed in tooLarge and left out of formats; the types after it
            // are still read.
            result.tooLarge.append({types[i], -1});
            continue;
        }
        result.formats.append({types[i], bytes});
        if (spool)
            result.spooled.insert(types[i], std::move(spool));
    }
    return result;
}

} // namespace

QStringList textTypes()
{
    // Built once; this order is the order in which set() offers the names for text given only as
    // text/plain.
    static const QStringList types = {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("UTF8_STRING"),
                                      QStringLiteral("text/plain"), QStringLiteral("TEXT"), QStringLiteral("STRING")};
    return types;
}

void onRead(void (*read)(Clipboard::Mode mode, const QString &type))
{
    gOnRead = read;
}

void attach()
{
    State &st = state();
    // Does nothing while a device exists, or when the compositor lacks data-control or a seat.
    if (st.device || !WaylandDesktop::dataControl() || !WaylandDesktop::seat())
        return;
    st.device = zwlr_data_control_manager_v1_get_data_device(WaylandDesktop::dataControl(), WaylandDesktop::seat());
    zwlr_data_control_device_v1_add_listener(st.device, &kDeviceListener, nullptr);
    // onLost ignores duplicates, so attaching again registers forget only once.
    WaylandDesktop::onLost(forget);
}

bool available()
{
    return WaylandDesktop::display() && state().device;
}

std::optional<SelectionReader::Result> read(Clipboard::Mode mode, int silenceMs, int budgetMs, qint64 maxBytes,
                                            const std::function<QStringList(const QStringList &offered)> &wanted)
{
    // The roundtrip brings the Side up to date with every selection event sent so far. device is
    // checked again because that roundtrip may have lost the connection, in which case forget()
    // has cleared it.
    if (!available() || !WaylandDesktop::roundtrip() || !state().device)
        return std::nullopt;
    SelectionReader::Result result;
    Offer *offer = side(mode).current;
    if (!offer) {
        result.empty = true;
        return result;
    }
    const QStringList types = wanted(offer->types);
    QList<int> fds;
    for (const QString &type : types)
        fds << request(offer, type);
    // All receive requests go out together, so the owners can write while the first pipe is
    // drained.
    wl_display_flush(WaylandDesktop::display());
    return drainAll(types, fds, silenceMs, budgetMs, maxBytes);
}

// Only the calling thread touches the offer. The worker gets copies of the type list and the fd
// list, so later selection events cannot free anything it uses.
QFuture<std::optional<SelectionReader::Result>>
readAsync(Clipboard::Mode mode, int silenceMs, int budgetMs, qint64 maxBytes,
          const std::function<QStringList(const QStringList &offered)> &wanted)
{
    if (!available() || !WaylandDesktop::roundtrip() || !state().device)
        return QtFuture::makeReadyFuture(std::optional<SelectionReader::Result>());
    Offer *offer = side(mode).current;
    if (!offer) {
        SelectionReader::Result empty;
        empty.empty = true;
        return QtFuture::makeReadyFuture(std::optional<SelectionReader::Result>(empty));
    }
    // Every type is asked for at once; the answers are waited for on a thread.
    const QStringList types = wanted(offer->types);
    QList<int> fds;
    for (const QString &type : types)
        fds << request(offer, type);
    wl_display_flush(WaylandDesktop::display());
    return QtConcurrent::run([types, fds, silenceMs, budgetMs, maxBytes] {
        return std::optional<SelectionReader::Result>(drainAll(types, fds, silenceMs, budgetMs, maxBytes));
    });
}

// The previous source on that Side is destroyed first, so it gets no more send events; an empty
// formats list sets a null source and clears the selection. Example: {text/plain, image/png}
// offers the five text names, then image/png; {UTF8_STRING, text/plain} offers just those two
// names.
void set(Clipboard::Mode mode, const QList<QPair<QString, QByteArray>> &formats, const SpooledFormats &spooled)
{
    State &st = state();
    if (!available() || (mode == Clipboard::Mode::Primary && !primaryOffered()))
        return;
    Side &s = side(mode);
    if (s.own) {
        dropSource(s.own);
        s.own = nullptr;
    }
    zwlr_data_control_source_v1 *object = nullptr;
    if (!formats.isEmpty()) {
        auto *source = new Source;
        source->formats = formats;
        source->spooled = spooled;
        source->mode = mode;
        source->object = zwlr_data_control_manager_v1_create_data_source(WaylandDesktop::dataControl());
        zwlr_data_control_source_v1_add_listener(source->object, &kSourceListener, source);
        // Plain text alone is offered under every text name; text given under
        // names of its own keeps exactly those.
        bool namedText = false;
        for (const auto &[format, bytes] : formats)
            namedText = namedText || (format != QLatin1String("text/plain") && textTypes().contains(format));
        QStringList offered;
        for (const auto &[format, bytes] : formats) {
            const QStringList names =
                format == QLatin1String("text/plain") && !namedText ? textTypes() : QStringList{format};
            for (const QString &name : names)
                if (!offered.contains(name))
                    offered << name;
        }
        for (const QString &name : std::as_const(offered))
            zwlr_data_control_source_v1_offer(source->object, name.toUtf8().constData());
        s.own = source;
        object = source->object;
    }
    if (mode == Clipboard::Mode::Primary)
        zwlr_data_control_device_v1_set_primary_selection(st.device, object);
    else
        zwlr_data_control_device_v1_set_selection(st.device, object);
    // The keys that paste it come through another connection: the compositor
    // holds the new selection before they can arrive.
    WaylandDesktop::roundtrip();
}

bool ownedHere(Clipboard::Mode mode)
{
    if (!available())
        return false;
    // Pending events are dispatched first, so a cancellation the compositor has already sent is
    // seen.
    WaylandDesktop::dispatchPending();
    return side(mode).own != nullptr;
}

Clipboard::Snapshot own(Clipboard::Mode mode)
{
    // Holds our source's formats and spool files, or stays empty when the selection is not ours.
    Clipboard::Snapshot snapshot;
    if (WaylandClipboard::ownedHere(mode)) {
        snapshot.formats = side(mode).own->formats;
        snapshot.spooled = side(mode).own->spooled;
    }
    return snapshot;
}

quint64 changeCount()
{
    // Pending events are dispatched first, so a selection event already received is counted;
    // without a device, the last count is returned.
    if (available())
        WaylandDesktop::dispatchPending();
    return state().changes;
}

std::optional<quint64> takenAt(Clipboard::Mode mode)
{
    if (!available())
        return std::nullopt;
    // Dispatches first, so a takeover already sent by the compositor is reflected.
    WaylandDesktop::dispatchPending();
    return side(mode).takenAt;
}

} // namespace WaylandClipboard
