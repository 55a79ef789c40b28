#include "platform/Clipboard.h"

#include "core/Log.h"
#include "platform/SelectionReader.h"
#include "platform/SessionRoutes.h"
#include "platform/SelectionOwners.h"
#include "platform/WaylandClipboard.h"
#include "platform/X11Display.h"
#include "platform/ClipboardKeeper.h"

#include <QClipboard>
#include <QWindow>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QElapsedTimer>
#include <QSet>
#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

std::atomic<quint64> changes{0};

// Wayland windows' clipboard goes through the compositor: Xwayland hands it to
// X11 clients only while one of their windows is in front.
bool dataControl()
{
    return SessionRoutes::current().clipboard == SessionRoutes::Clipboard::DataControl
           && WaylandClipboard::available();
}

QClipboard *board()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    static bool connected = false;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!connected && clipboard) {
        connected = true;
        QObject::connect(clipboard, &QClipboard::changed, clipboard, [](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard)
                ++changes;
        });
    }
    return clipboard;
}

// Formats Qt synthesises from others; copying them back would only duplicate data.
bool derived(const QString &format)
{
    return format == QLatin1String("application/x-qt-image");
}

QClipboard::Mode qtMode(Clipboard::Mode mode)
{
    return mode == Clipboard::Mode::Primary ? QClipboard::Selection : QClipboard::Clipboard;
}

// The name a request for our text is reported by: empty for targets that
// name no text.
QString textTargetName(const QString &target)
{
    static const QStringList names = {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"),
                                      QStringLiteral("text/plain;charset=UTF-8"), QStringLiteral("text/plain"),
                                      QStringLiteral("STRING"), QStringLiteral("TEXT"), QStringLiteral("COMPOUND_TEXT")};
    return names.contains(target) ? target : QString();
}

// Text targets, best first: the one a text is read from.
const QStringList &textTargets()
{
    static const QStringList targets = {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"),
                                        QStringLiteral("text/plain"), QStringLiteral("STRING")};
    return targets;
}

// What restore() put back on a selection, answered by our filter on the
// toolkit's own connection while the toolkit still holds the data we gave it
// (it deletes that data once it no longer owns the selection). The toolkit
// answers X11 text names from one text; these come back with their own bytes.
struct Restored
{
    QPointer<QMimeData> mime;
    Clipboard::Snapshot saved;
    // The target of each format, by its index, and its property type.
    QHash<xcb_atom_t, qsizetype> byTarget;
    QList<xcb_atom_t> types;
    // The answer to TARGETS.
    QList<xcb_atom_t> targets;
    quint64 generation = 0;
};

Restored &restored(Clipboard::Mode mode)
{
    static Restored sides[2];
    return sides[mode == Clipboard::Mode::Primary ? 1 : 0];
}

void remember(Clipboard::Mode mode, const Clipboard::Snapshot &saved, QMimeData *mime);

// What we put back, its large formats answered from their files.
class SpooledMime final : public QMimeData
{
public:
    void keep(const QString &format, std::shared_ptr<const ClipboardSpool> file)
    {
        order_ << format;
        files_.insert(format, std::move(file));
    }
    QStringList formats() const override { return QMimeData::formats() + order_; }
    bool hasFormat(const QString &format) const override
    {
        return files_.contains(format) || QMimeData::hasFormat(format);
    }

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override
    {
        if (const auto file = files_.value(format))
            return file->bytes();
        return QMimeData::retrieveData(format, type);
    }

private:
    QStringList order_;
    SpooledFormats files_;
};

} // namespace

namespace Clipboard {

bool isData(const QString &target)
{
    // The protocol's requests, and what X11 lists beside the data: resources
    // of the owner's (gone with it) and facts about the owner itself.
    static const QSet<QString> notData = {
        QStringLiteral("TARGETS"),        QStringLiteral("MULTIPLE"),      QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"),   QStringLiteral("DELETE"),        QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"), QStringLiteral("LENGTH"),       QStringLiteral("LIST_LENGTH"),
        QStringLiteral("PIXMAP"),         QStringLiteral("BITMAP"),        QStringLiteral("DRAWABLE"),
        QStringLiteral("COLORMAP"),       QStringLiteral("CLIENT_WINDOW"), QStringLiteral("PROCESS"),
        QStringLiteral("TASK"),           QStringLiteral("HOST_NAME"),     QStringLiteral("USER"),
        QStringLiteral("NAME"),           QStringLiteral("CLASS"),         QStringLiteral("OWNER_OS"),
        QStringLiteral("IP_ADDRESS"),     QStringLiteral("DECNET_ADDRESS"), QStringLiteral("SPAN"),
        QStringLiteral("ATOM_PAIR"),      QStringLiteral("_QT_SELECTION"), QStringLiteral("CLIPBOARD_MANAGER"),
    };
    if (target.isEmpty() || notData.contains(target))
        return false;
    const QString t = target.toLower();
    // Asking an office suite for a link makes it mark the copied text in the
    // document (a hidden DDE bookmark); OLE links do the same on other suites.
    return !(t == QLatin1String("link") || t.contains(QLatin1String("dde")) || t.contains(QLatin1String("-link"))
             || t.contains(QLatin1String("windows_formatname=\"link\"")) || t.contains(QLatin1String("objectlink"))
             || t.contains(QLatin1String("ownerlink")));
}

QStringList wantedTargets(const QStringList &offered)
{
    QStringList wanted;
    for (const QString &target : textTargets()) {
        if (offered.contains(target)) {
            wanted << target;
            break;
        }
    }
    // The formatting next: an office suite lists its embedded document first,
    // which a large or busy document may not hand over in time, and a read
    // stops at the first format that does not come.
    if (offered.contains(QStringLiteral("text/html")))
        wanted << QStringLiteral("text/html");
    for (const QString &target : offered)
        if (isData(target) && !wanted.contains(target))
            wanted << target;
    return wanted;
}

} // namespace Clipboard

namespace {

QString megabytes(qint64 bytes)
{
    return QLocale(QLocale::French).toString(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" Mo");
}

const char *selectionName(Clipboard::Mode mode)
{
    return mode == Clipboard::Mode::Primary ? "PRIMARY" : "CLIPBOARD";
}

// The owner's list as a read saw it: the read goes in wantedTargets' order
// (the text first, kept when the owner falls silent later), the snapshot
// keeps the owner's.
struct Listing
{
    std::shared_ptr<QStringList> offered = std::make_shared<QStringList>();
    std::function<QStringList(const QStringList &)> wanted() const
    {
        return [offered = offered](const QStringList &list) {
            *offered = list;
            return Clipboard::wantedTargets(list);
        };
    }
};

// Another client's offer as read within `bounds`, with what was left out said in
// the journal.
std::optional<Clipboard::Snapshot> foreignSnapshot(Clipboard::Mode mode, const std::optional<SelectionReader::Result> &read,
                                                   const SelectionReader::Bounds &bounds, const Listing &listing)
{
    if (!read)
        return std::nullopt;
    Clipboard::Snapshot result;
    QStringList kept;
    for (const auto &[target, bytes] : read->formats) {
        kept << target;
        result.formats.append({target, bytes});
    }
    const QStringList &offered = *listing.offered;
    std::stable_sort(result.formats.begin(), result.formats.end(), [&offered](const auto &a, const auto &b) {
        return offered.indexOf(a.first) < offered.indexOf(b.first);
    });
    result.types = read->types;
    result.spooled = read->spooled;
    const QString name = mode == Clipboard::Mode::Primary ? QStringLiteral("sélection") : QStringLiteral("presse-papiers");
    result.sizeCap = bounds.maxBytes;
    for (const auto &[target, size] : read->tooLarge) {
        result.leftOut << target;
        result.tooLarge << target;
        Log::write(name + QStringLiteral(": ") + target + QStringLiteral(" non gardé (")
                   + (size >= 0 ? megabytes(size) + QStringLiteral(", au-delà de ") : QStringLiteral("plus de "))
                   + megabytes(bounds.maxBytes) + QStringLiteral(")"));
    }
    result.leftOut << read->leftOut;
    if (read->timedOut) {
        // Before the list, the owner is waited for its short time; after, a format's.
        const bool listed = !kept.isEmpty() || !read->leftOut.isEmpty() || !read->tooLarge.isEmpty();
        QString line = name + QStringLiteral(": le propriétaire ne répond pas en ")
                       + QString::number(listed ? bounds.formatMs : bounds.listMs) + QStringLiteral(" ms, contenu ")
                       + (result.isEmpty() ? QStringLiteral("non gardé") : QStringLiteral("gardé en partie"));
        if (!kept.isEmpty())
            line += QStringLiteral(" ; gardé : ") + kept.join(QStringLiteral(", "));
        if (!read->leftOut.isEmpty())
            line += QStringLiteral(" ; non gardé : ") + read->leftOut.join(QStringLiteral(", "));
        Log::write(line);
    }
    return result;
}

SelectionReader::Bounds shortBounds()
{
    return {Clipboard::kSnapshotSilenceMs, Clipboard::kSnapshotSilenceMs, Clipboard::kSnapshotBudgetMs,
            Clipboard::kSnapshotMaxFormatBytes};
}

SelectionReader::Bounds longBounds()
{
    return {Clipboard::kSnapshotListMs, Clipboard::kSnapshotFormatMs, Clipboard::kSnapshotLongBudgetMs,
            Clipboard::kSnapshotLongMaxFormatBytes};
}

} // namespace

namespace Clipboard {

QByteArray Snapshot::data(const QString &format) const
{
    if (const auto file = spooled.value(format))
        return file->bytes();
    for (const auto &[name, bytes] : formats)
        if (name == format)
            return bytes;
    return {};
}

QList<QPair<QString, QByteArray>> Snapshot::materialized() const
{
    QList<QPair<QString, QByteArray>> out = formats;
    for (auto &[name, bytes] : out)
        if (const auto file = spooled.value(name))
            bytes = file->bytes();
    return out;
}

std::optional<QString> Snapshot::text() const
{
    // As the owner offered it: UTF-8 under most names, Latin-1 as STRING.
    for (const QString &target : textTargets())
        for (const auto &[name, bytes] : formats)
            if (name.compare(target, Qt::CaseInsensitive) == 0) {
                const QByteArray text = spooled.contains(name) ? data(name) : bytes;
                return target == QLatin1String("STRING") ? QString::fromLatin1(text) : QString::fromUtf8(text);
            }
    return std::nullopt;
}

Snapshot snapshot(Mode mode)
{
    const Listing listing;
    // The compositor's connection lives on this thread: short bounds only.
    if (dataControl())
        return ownedHere(mode) ? WaylandClipboard::own(mode)
                               : foreignSnapshot(mode,
                                                 WaylandClipboard::read(mode, shortBounds().formatMs, shortBounds().budgetMs,
                                                                        shortBounds().maxBytes, listing.wanted()),
                                                 shortBounds(), listing)
                                     .value_or(Snapshot{});
    Snapshot result;
    QClipboard *clipboard = board();
    if (!clipboard)
        return result;
    // The toolkit's own reads wait up to 5 s per format on a silent owner, and
    // carry a timestamp that an owner of a moment ago refuses.
    const bool owned = ownedHere(mode);
    if (!owned)
        if (std::optional<Snapshot> foreign = foreignSnapshot(
                mode, SelectionReader::read(selectionName(mode), shortBounds(), listing.wanted()), shortBounds(), listing))
            return *foreign;
    const QMimeData *mime = clipboard->mimeData(qtMode(mode));
    if (!mime)
        return result;
    // What we put back is still the user's content as its owner offered it.
    if (const Restored &side = restored(mode); owned && side.mime && side.mime == mime)
        return side.saved;
    const QStringList formats = mime->formats();
    for (const QString &format : formats) {
        if (derived(format) || !isData(format))
            continue;
        QByteArray bytes = mime->data(format);
        // A format whose data cannot be read is left out.
        if (bytes.isNull())
            continue;
        bytes.detach();
        result.formats.append({format, bytes});
    }
    // An image offered only through Qt's own type still comes back as PNG.
    if (result.formats.isEmpty() && mime->hasImage()) {
        const QVariant image = mime->imageData();
        if (image.isValid()) {
            auto *copy = new QMimeData;
            copy->setImageData(image);
            const QByteArray png = copy->data(QStringLiteral("image/png"));
            delete copy;
            if (!png.isEmpty())
                result.formats.append({QStringLiteral("image/png"), png});
        }
    }
    return result;
}

QCoro::Task<Snapshot> snapshotAsync(Mode mode)
{
    if (dataControl() && !ownedHere(mode)) {
        const SelectionReader::Bounds bounds = longBounds();
        const Listing listing;
        QFuture<std::optional<SelectionReader::Result>> reading =
            WaylandClipboard::readAsync(mode, bounds.formatMs, bounds.budgetMs, bounds.maxBytes, listing.wanted());
        const std::optional<SelectionReader::Result> read = co_await reading;
        co_return foreignSnapshot(mode, read, bounds, listing).value_or(Snapshot{});
    }
    if (board() && !dataControl() && !ownedHere(mode)) {
        const SelectionReader::Bounds bounds = longBounds();
        const char *selection = selectionName(mode);
        const Listing listing;
        QFuture<std::optional<SelectionReader::Result>> reading =
            QtConcurrent::run([selection, bounds, wanted = listing.wanted()] {
                return SelectionReader::readOnOwnConnection(selection, bounds, wanted);
            });
        const std::optional<SelectionReader::Result> read = co_await reading;
        if (std::optional<Snapshot> foreign = foreignSnapshot(mode, read, bounds, listing))
            co_return *foreign;
    }
    co_return snapshot(mode);
}

QString keptNote(const Snapshot &snapshot)
{
    if (snapshot.leftOut.isEmpty())
        return {};
    // What the user copied, in their words; none for a format they would not know.
    const auto kind = [](const QString &target) -> QString {
        const QString t = target.toLower();
        if (t.startsWith(QLatin1String("image/")))
            return QStringLiteral("l'image");
        if (t == QLatin1String("text/html") || t.contains(QLatin1String("rtf")) || t.contains(QLatin1String("richtext")))
            return QStringLiteral("la mise en forme");
        if (t == QLatin1String("text/uri-list") || t.contains(QLatin1String("copied-files")))
            return QStringLiteral("les fichiers");
        if (!textTargetName(target).isEmpty() || t.startsWith(QLatin1String("text/plain")))
            return QStringLiteral("le texte");
        return {};
    };
    QStringList kinds;
    bool unknown = false;
    for (const QString &target : snapshot.leftOut) {
        const QString k = kind(target);
        unknown = unknown || k.isEmpty();
        if (!k.isEmpty() && !kinds.contains(k))
            kinds << k;
    }
    const bool slow = snapshot.tooLarge.size() < snapshot.leftOut.size();
    const QString why = slow ? QStringLiteral("l'application ne répondait plus")
                             : QStringLiteral("au-delà de ")
                                   + (snapshot.sizeCap % (1024 * 1024) == 0
                                          ? QLocale(QLocale::French).toString(snapshot.sizeCap / (1024 * 1024)) + QStringLiteral(" Mo")
                                          : megabytes(snapshot.sizeCap));
    if (snapshot.isEmpty())
        return QStringLiteral("Presse-papiers non gardé (") + why + QLatin1Char(')');
    if (unknown || kinds.isEmpty())
        return QStringLiteral("Presse-papiers gardé en partie (") + why + QLatin1Char(')');
    const QString last = kinds.takeLast();
    return QStringLiteral("Presse-papiers gardé sans ")
           + (kinds.isEmpty() ? last : kinds.join(QStringLiteral(", ")) + QStringLiteral(" et ") + last) + QStringLiteral(" (")
           + why + QLatin1Char(')');
}

void restore(const Snapshot &saved, Mode mode)
{
    if (dataControl()) {
        WaylandClipboard::set(mode, saved.formats, saved.spooled);
        return;
    }
    QClipboard *clipboard = board();
    if (!clipboard)
        return;
    clipboard->clear(qtMode(mode));
    if (saved.isEmpty())
        return;
    // The toolkit serves every format under its own name with its own bytes,
    // except the X11 text names, which it answers from one UTF-8 text: our
    // filter answers those, and this data stays for what it leaves to the
    // toolkit (answers too large for one property) and for our own reads.
    // A large format is read from its file for each request, not kept here.
    auto *mime = new SpooledMime;
    const std::optional<QString> text = saved.text();
    for (const auto &[format, bytes] : saved.formats) {
        const std::shared_ptr<const ClipboardSpool> file = saved.spooled.value(format);
        if (!textTargetName(format).isEmpty() && format != QLatin1String("COMPOUND_TEXT")) {
            if (text && !mime->hasFormat(QStringLiteral("text/plain")))
                mime->setData(QStringLiteral("text/plain"), text->toUtf8());
            if (format.startsWith(QLatin1String("text/plain;")))
                mime->setData(format, file ? file->bytes() : bytes);
            continue;
        }
        if (file)
            mime->keep(format, file);
        else
            mime->setData(format, bytes);
    }
    clipboard->setMimeData(mime, qtMode(mode));
    remember(mode, saved, mime);
}

QStringList restoredTargets(const Snapshot &saved)
{
    QStringList targets;
    for (const auto &[format, bytes] : saved.formats)
        if (!targets.contains(format))
            targets << format;
    if (saved.text() && !targets.contains(QStringLiteral("UTF8_STRING")))
        targets << QStringLiteral("UTF8_STRING");
    targets << QStringLiteral("TARGETS") << QStringLiteral("MULTIPLE") << QStringLiteral("TIMESTAMP")
            << QStringLiteral("SAVE_TARGETS");
    return targets;
}

void setText(const QString &text, Mode mode)
{
    if (dataControl()) {
        WaylandClipboard::set(mode, {{QStringLiteral("text/plain"), text.toUtf8()}});
        return;
    }
    QClipboard *clipboard = board();
    if (!clipboard)
        return;
    clipboard->clear(qtMode(mode));
    clipboard->setText(text, qtMode(mode));
}

void setRichText(const QString &text, const QString &html)
{
    if (dataControl()) {
        WaylandClipboard::set(Mode::Clipboard,
                              {{QStringLiteral("text/html"), html.toUtf8()}, {QStringLiteral("text/plain"), text.toUtf8()}});
        return;
    }
    QClipboard *clipboard = board();
    if (!clipboard)
        return;
    auto *mime = new QMimeData;
    mime->setHtml(html);
    mime->setText(text);
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setMimeData(mime, QClipboard::Clipboard);
}

void clear()
{
    if (dataControl()) {
        WaylandClipboard::set(Mode::Clipboard, {});
        return;
    }
    if (QClipboard *clipboard = board())
        clipboard->clear(QClipboard::Clipboard);
}

std::optional<QString> text()
{
    if (dataControl()) {
        if (ownedHere())
            return WaylandClipboard::own(Mode::Clipboard).text();
        const auto bestText = [](const QStringList &offered) {
            const QStringList wanted = wantedTargets(offered);
            return !wanted.isEmpty() && textTargets().contains(wanted.first()) ? wanted.mid(0, 1) : QStringList();
        };
        const std::optional<SelectionReader::Result> read = WaylandClipboard::read(
            Mode::Clipboard, kSnapshotSilenceMs, kSnapshotBudgetMs, kSnapshotMaxFormatBytes, bestText);
        if (!read || read->formats.isEmpty())
            return std::nullopt;
        const auto &[target, bytes] = read->formats.first();
        return target == QLatin1String("STRING") ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
    }
    QClipboard *clipboard = board();
    if (!clipboard)
        return std::nullopt;
    const QMimeData *mime = clipboard->mimeData(QClipboard::Clipboard);
    if (!mime || !mime->hasText())
        return std::nullopt;
    return mime->text();
}

bool ownedHere(Mode mode)
{
    if (dataControl())
        return WaylandClipboard::ownedHere(mode);
    QClipboard *clipboard = board();
    if (!clipboard)
        return false;
    return mode == Mode::Primary ? clipboard->ownsSelection() : clipboard->ownsClipboard();
}

quint64 changeCount()
{
    if (dataControl())
        return WaylandClipboard::changeCount();
    board();
    return changes.load();
}

bool handOverAtQuit(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto left = [&clock, budgetMs] { return int(std::max<qint64>(0, budgetMs - clock.elapsed())); };
    const Mode modes[] = {Mode::Clipboard, Mode::Primary};
    if (dataControl()) {
        // Wayland has no hand-over protocol: a process of ours serves it.
        bool all = true;
        for (Mode mode : modes)
            if (WaylandClipboard::ownedHere(mode))
                all = ClipboardKeeper::handOver(WaylandClipboard::own(mode), mode, ClipboardKeeper::Route::Wayland, left())
                      && all;
        return all;
    }
    QClipboard *clipboard = board();
    if (!clipboard)
        return true;
    bool managed = false;
    Display *dpy = X11::display();
    if (dpy && ownedHere(Mode::Clipboard)) {
        const Atom manager = XInternAtom(dpy, "CLIPBOARD_MANAGER", False);
        if (XGetSelectionOwner(dpy, manager) != None) {
            const Window requestor = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
            XConvertSelection(dpy, manager, XInternAtom(dpy, "SAVE_TARGETS", False),
                              XInternAtom(dpy, "OMBRY_SAVE_TARGETS", False), requestor, CurrentTime);
            XFlush(dpy);
            XEvent event;
            bool answered = false;
            while (!answered && left() > 0) {
                // The toolkit (or our server's thread) answers the manager's requests meanwhile.
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                answered = XCheckTypedWindowEvent(dpy, requestor, SelectionNotify, &event);
                if (!answered)
                    QThread::msleep(2);
            }
            managed = answered && event.xselection.property != None;
            XDestroyWindow(dpy, requestor);
            XFlush(dpy);
            Log::write(managed ? QStringLiteral("presse-papiers: confié au gestionnaire en %1 ms").arg(clock.elapsed())
                               : QStringLiteral("presse-papiers: le gestionnaire n'a pas répondu à temps"));
        }
    }
    bool all = true;
    for (Mode mode : modes) {
        // A manager that took the clipboard over keeps it.
        if (mode == Mode::Clipboard && managed)
            continue;
        if (ownedHere(mode)) {
            const bool handed = ClipboardKeeper::handOver(snapshot(mode), mode, ClipboardKeeper::Route::X11, left());
            all = handed && all;
            // The keeper's take reaches the toolkit as an event.
            if (handed)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
    // Given up only while still ours.
    if (!managed && clipboard->ownsClipboard())
        clipboard->clear(QClipboard::Clipboard);
    if (clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
    return all;
}

} // namespace Clipboard

namespace {

// Sees the requests of our selections before the toolkit answers them, and
// answers those that what we put back of the user's answers with its own bytes.
class SelectionFilter final : public QAbstractNativeEventFilter
{
public:
    SelectionFilter(Display *dpy, xcb_connection_t *connection) : connection_(connection)
    {
        clipboard_ = XInternAtom(dpy, "CLIPBOARD", False);
        primary_ = XInternAtom(dpy, "PRIMARY", False);
        targets_ = XInternAtom(dpy, "TARGETS", False);
        multiple_ = XInternAtom(dpy, "MULTIPLE", False);
        QStringList names = textTargets();
        names << QStringLiteral("TEXT") << QStringLiteral("COMPOUND_TEXT") << QStringLiteral("text/plain;charset=UTF-8")
              << QStringLiteral("text/html");
        for (const QString &name : std::as_const(names))
            names_.insert(XInternAtom(dpy, name.toLatin1().constData(), False), name);
        // Larger answers go in increments, which the toolkit does from its own data.
        maxBytes_ = qint64(xcb_get_maximum_request_length(connection)) * 4 - 64;
    }

    void setOut(Clipboard::Requests *out) { out_ = out; }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
        if (request->selection != clipboard_ && request->selection != primary_)
            return false;
        if (out_)
            Q_EMIT out_->requested(request->selection == primary_, names_.value(request->target), request->requestor);
        return answer(*request);
    }

private:
    // True when answered here, so that the toolkit does not answer too.
    bool answer(const xcb_selection_request_event_t &request)
    {
        const Restored &side = restored(request.selection == primary_ ? Clipboard::Mode::Primary : Clipboard::Mode::Clipboard);
        if (!side.mime)
            return false;
        // Obsolete requestors name no property: the target stands for it.
        const xcb_atom_t property = request.property != XCB_NONE ? request.property : request.target;
        if (request.target == targets_) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(side.targets.size()), side.targets.constData());
        } else if (request.target == multiple_) {
            if (request.property == XCB_NONE || !answerEach(side, request.requestor, request.property))
                return false;
        } else if (fits(side, request.target)) {
            put(side, request.target, request.requestor, property);
        } else {
            return false;
        }
        union {
            xcb_selection_notify_event_t event;
            char bytes[32];
        } reply;
        std::memset(&reply, 0, sizeof reply);
        reply.event.response_type = XCB_SELECTION_NOTIFY;
        reply.event.time = request.time;
        reply.event.requestor = request.requestor;
        reply.event.selection = request.selection;
        reply.event.target = request.target;
        reply.event.property = property;
        xcb_send_event(connection_, false, request.requestor, XCB_EVENT_MASK_NO_EVENT, reply.bytes);
        xcb_flush(connection_);
        return true;
    }

    bool fits(const Restored &side, xcb_atom_t target) const
    {
        const auto it = side.byTarget.constFind(target);
        if (it == side.byTarget.cend())
            return false;
        // A format in a file is left to the toolkit, which reads it from there.
        const auto &[format, bytes] = side.saved.formats.at(*it);
        return !side.saved.spooled.contains(format) && bytes.size() <= maxBytes_;
    }

    void put(const Restored &side, xcb_atom_t target, xcb_window_t requestor, xcb_atom_t property)
    {
        const qsizetype index = side.byTarget.value(target);
        const QByteArray &bytes = side.saved.formats.at(index).second;
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, property, side.types.at(index), 8,
                            uint32_t(bytes.size()), bytes.constData());
    }

    // MULTIPLE: the requestor's property lists target and property pairs.
    // Answered here only when every pair can be; else the toolkit answers them all.
    bool answerEach(const Restored &side, xcb_window_t requestor, xcb_atom_t property)
    {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection_, false, requestor, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection_, cookie, nullptr), &std::free);
        if (!reply || reply->format != 32 || reply->bytes_after != 0)
            return false;
        const auto *pairs = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
        const int count = xcb_get_property_value_length(reply.get()) / 8;
        for (int i = 0; i < count; ++i)
            if ((pairs[2 * i] != targets_ && !fits(side, pairs[2 * i])) || pairs[2 * i + 1] == XCB_NONE)
                return false;
        for (int i = 0; i < count; ++i) {
            if (pairs[2 * i] == targets_)
                xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, requestor, pairs[2 * i + 1], XCB_ATOM_ATOM, 32,
                                    uint32_t(side.targets.size()), side.targets.constData());
            else
                put(side, pairs[2 * i], requestor, pairs[2 * i + 1]);
        }
        return true;
    }

    xcb_connection_t *connection_;
    QPointer<Clipboard::Requests> out_;
    Atom clipboard_ = None;
    Atom primary_ = None;
    Atom targets_ = None;
    Atom multiple_ = None;
    qint64 maxBytes_ = 0;
    QHash<Atom, QString> names_;
};

// The one filter, on the toolkit's own X connection; null without one.
SelectionFilter *selectionFilter()
{
    static SelectionFilter *filter = nullptr;
    if (filter)
        return filter;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    Display *dpy = X11::display();
    if (!app || !dpy || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return nullptr;
    filter = new SelectionFilter(dpy, x11->connection());
    app->installNativeEventFilter(filter);
    // It goes with the application; it takes itself off the dispatcher.
    QObject::connect(app, &QObject::destroyed, [] {
        delete filter;
        filter = nullptr;
    });
    return filter;
}

void remember(Clipboard::Mode mode, const Clipboard::Snapshot &saved, QMimeData *mime)
{
    Restored &side = restored(mode);
    side = Restored{};
    Display *dpy = X11::display();
    if (!selectionFilter() || !dpy)
        return;
    // Every name at once: one round trip.
    const QStringList listedNames = Clipboard::restoredTargets(saved);
    QStringList names = listedNames;
    for (const auto &[format, bytes] : saved.formats)
        names << saved.types.value(format, format);
    QList<QByteArray> latin1;
    QList<char *> pointers;
    for (const QString &name : std::as_const(names))
        latin1 << name.toLatin1();
    for (QByteArray &name : latin1)
        pointers << name.data();
    QList<Atom> atoms(pointers.size(), None);
    if (!XInternAtoms(dpy, pointers.data(), int(pointers.size()), False, atoms.data()))
        return;
    const qsizetype listed = listedNames.size();
    for (qsizetype i = 0; i < listed; ++i)
        side.targets << xcb_atom_t(atoms.at(i));
    for (qsizetype i = 0; i < saved.formats.size(); ++i) {
        const xcb_atom_t target = side.targets.at(listedNames.indexOf(saved.formats.at(i).first));
        if (!side.byTarget.contains(target))
            side.byTarget.insert(target, i);
        side.types << xcb_atom_t(atoms.at(listed + i));
    }
    side.saved = saved;
    side.mime = mime;
    // Its bytes go when the toolkit lets that data go.
    static quint64 generations = 0;
    side.generation = ++generations;
    QObject::connect(mime, &QObject::destroyed, [mode, generation = side.generation] {
        if (restored(mode).generation == generation)
            restored(mode) = Restored{};
    });
}

} // namespace

namespace Clipboard {

bool fetchesText(const QString &target, unsigned long requestor, unsigned long targetWindow, unsigned long clientMask,
                 bool bridged, std::optional<qint64> sinceKeyMs)
{
    static const QStringList text = {QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain;charset=utf-8"),
                                     QStringLiteral("text/plain;charset=UTF-8"), QStringLiteral("text/plain"),
                                     QStringLiteral("STRING"), QStringLiteral("TEXT"), QStringLiteral("COMPOUND_TEXT"),
                                     QStringLiteral("text/html")};
    if (requestor == 0 || !text.contains(target))
        return false;
    if (targetWindow == 0)
        return bridged && sinceKeyMs && *sinceKeyMs >= 0;
    return (requestor & ~clientMask) == (targetWindow & ~clientMask);
}

bool fetchesOffer(const QString &type, std::optional<qint64> sinceKeyMs)
{
    return sinceKeyMs && *sinceKeyMs >= 0 && WaylandClipboard::textTypes().contains(type);
}

unsigned long clientMask()
{
    Display *dpy = X11::display();
    return dpy ? reinterpret_cast<_XPrivDisplay>(dpy)->private4 : 0;
}

Requests *requests()
{
    static QPointer<Requests> watcher;
    if (watcher)
        return watcher;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return nullptr;
    Display *dpy = X11::display();
    const bool x11 = dpy && QGuiApplication::platformName() == QLatin1String("xcb");
    if (!x11 && !dataControl())
        return nullptr;
    watcher = new Requests(app);
    WaylandClipboard::onRead([](Mode mode, const QString &type) {
        if (watcher)
            Q_EMIT watcher->offerRead(mode == Mode::Primary, type);
    });
    if (x11)
        if (SelectionFilter *filter = selectionFilter())
            filter->setOut(watcher);
    return watcher;
}

} // namespace Clipboard
