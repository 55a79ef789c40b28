/*
 * Resolves the application that owns the active window, or a given window, Wayland toplevel or
 * process, into a RunningApp, and brings that window forward or locates its screen. Identity comes
 * from a desktop-file index built from the standard applications folders. The index is held in
 * shared state under one mutex, built on first use, rebuilt at most once a minute when a lookup
 * misses, and dropped by reloadDesktopIndex. current() picks its source by the session route: EWMH
 * properties on X11; KWin or the accessibility bus where the compositor lists no windows;
 * otherwise the compositor's toplevel list, matched against the X11 answer for Xwayland windows.
 */
#include "platform/FrontmostApp.h"

#include "platform/Accessibility.h"
#include "platform/KWinFront.h"
#include "platform/SessionRoutes.h"
#include "platform/SwayTree.h"
#include "platform/WaylandToplevels.h"
#include "platform/X11Display.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace FrontmostApp {
namespace {

// One desktop file as read; id is its path relative to the applications folder, with slashes
// turned into dashes and ".desktop" dropped.
struct IndexEntry
{
    QString id;
    QString name;
    QString icon;
    QString startupWMClass;
    QString program; // what Exec runs, by its file name
    QStringList categories;
};

// The program of an Exec line: its first word, past `env` and its settings;
// none for a shell, an interpreter or a sandbox launcher, which run anything.
QString programOf(const QString &exec)
{
    // Returning nothing for these keeps lookUp's program match from pairing a window with every
    // entry that happens to run, say, python3.
    static const QSet<QString> runners = {QStringLiteral("sh"),      QStringLiteral("bash"),
                                          QStringLiteral("python3"), QStringLiteral("python"),
                                          QStringLiteral("perl"),    QStringLiteral("flatpak"),
                                          QStringLiteral("snap"),    QStringLiteral("java")};
    // Only the first word that is neither "env" nor a setting counts. Example: "env LANG=C python3
    // tool.py" skips two words and stops at python3, giving none, while "\"/opt/x/bin/tool\" %U"
    // gives tool.
    const QStringList words = exec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        if (word == QLatin1String("env") || word.contains(QLatin1Char('=')))
            continue;
        QString program = word;
        program.remove(QLatin1Char('"'));
        program = QFileInfo(program).fileName();
        return runners.contains(program) ? QString() : program;
    }
    return {};
}

// Shared by resolveDesktopEntry and reloadDesktopIndex: an empty gIndex means not read yet, and
// gIndexAge restarts at each build.
QMutex gIndexLock;
std::optional<QList<IndexEntry>> gIndex;
QElapsedTimer gIndexAge;

// Keys count only inside the [Desktop Entry] group, so a later [Desktop Action …] group's Name or
// Exec cannot overwrite them. A file that cannot be opened still yields an entry with only its id,
// and it is not hidden.
IndexEntry parseDesktopFile(const QString &path, const QString &id, bool *hidden)
{
    IndexEntry entry;
    entry.id = id;
    *hidden = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entry;
    QString name, nameFr;
    bool inMain = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMain || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // Name[fr] always replaces the French name, while Name[fr_FR] is used only when nothing
        // French has been seen, so Name[fr] wins whichever comes first.
        if (key == QLatin1String("Name"))
            name = value;
        else if (key == QLatin1String("Name[fr]") || (key == QLatin1String("Name[fr_FR]") && nameFr.isEmpty()))
            nameFr = value;
        else if (key == QLatin1String("Icon"))
            entry.icon = value;
        else if (key == QLatin1String("StartupWMClass"))
            entry.startupWMClass = value;
        else if (key == QLatin1String("Exec"))
            entry.program = programOf(value);
        else if (key == QLatin1String("Categories"))
            entry.categories = value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        else if (key == QLatin1String("Hidden"))
            *hidden = value == QLatin1String("true");
    }
    // The French name is preferred; otherwise the last Name line read.
    entry.name = nameFr.isEmpty() ? name : nameFr;
    return entry;
}

// Folders are scanned in QStandardPaths order, which puts the user's writable folder first, so a
// user's copy of an id overrides the system one. The id is marked seen before it is parsed, so a
// Hidden=true copy removes that application from the index altogether. Example:
// <dir>/kde/foo.desktop gets id "kde-foo".
QList<IndexEntry> buildIndex()
{
    QList<IndexEntry> entries;
    QSet<QString> seen; // the first folder that holds an id wins
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = QDir(dir).relativeFilePath(path);
            id.chop(int(qstrlen(".desktop")));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id))
                continue;
            seen.insert(id);
            bool hidden = false;
            IndexEntry entry = parseDesktopFile(path, id, &hidden);
            if (!hidden)
                entries.append(entry);
        }
    }
    return entries;
}

// Drops StartupWMClass and the program, which only the lookup uses.
DesktopEntry toEntry(const IndexEntry &e)
{
    return {e.id, e.name, e.icon, e.categories};
}

// Reads up to 1024 32-bit units of the property. For format 32, Xlib hands items back as longs, so
// each takes sizeof(long) bytes, not four. Returns empty when the call fails or the property is
// absent (type None), and the format through `format` when asked.
QByteArray property(Display *dpy, Window window, const char *name, Atom type, int *format = nullptr)
{
    const Atom atom = XInternAtom(dpy, name, False);
    Atom actualType = 0;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, window, atom, 0, 1024, False, type, &actualType, &actualFormat, &count, &after, &data)
            != Success
        || !data) {
        X11::takeLastError();
        return {};
    }
    QByteArray out;
    if (actualType != None) {
        const int unit = actualFormat == 32 ? int(sizeof(long)) : actualFormat / 8;
        out = QByteArray(reinterpret_cast<const char *>(data), int(count) * unit);
    }
    if (format)
        *format = actualFormat;
    XFree(data);
    return out;
}

} // namespace

QString ownBundleId()
{
    return QStringLiteral("com.corvanel.ombryvoice");
}

QString ownName()
{
    return QStringLiteral("Ombry Voice");
}

// Only clears the index; the next resolveDesktopEntry rebuilds it under the same lock.
void reloadDesktopIndex()
{
    QMutexLocker lock(&gIndexLock);
    gIndex.reset();
}

namespace {

// Tries, in order: the explicit id with ".desktop" removed; StartupWMClass equal to the class or
// instance, case-sensitively and then case-insensitively; an id, or its last dotted part, equal to
// the class and then the instance; the entry's program equal to the instance and then the class.
// Within each stage the first entry in index order wins, so folder order decides ties.
std::optional<DesktopEntry> lookUp(const QList<IndexEntry> &index, const QString &explicitId,
                                   const QString &wmInstance, const QString &wmClass)
{
    if (!explicitId.isEmpty()) {
        QString id = explicitId;
        if (id.endsWith(QLatin1String(".desktop")))
            id.chop(8);
        for (const IndexEntry &e : index)
            if (e.id == id)
                return toEntry(e);
    }
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (const IndexEntry &e : index)
            if (!e.startupWMClass.isEmpty()
                && ((!wmClass.isEmpty() && e.startupWMClass.compare(wmClass, cs) == 0)
                    || (!wmInstance.isEmpty() && e.startupWMClass.compare(wmInstance, cs) == 0)))
                return toEntry(e);
    // Example: id "org.gnome.Calculator" matches WM names "org.gnome.calculator" and "Calculator",
    // whatever their case.
    const auto named = [&](const QString &id, const QString &wm) {
        if (wm.isEmpty())
            return false;
        return id.compare(wm, Qt::CaseInsensitive) == 0
               || id.section(QLatin1Char('.'), -1).compare(wm, Qt::CaseInsensitive) == 0;
    };
    for (const QString &wm : {wmClass, wmInstance})
        for (const IndexEntry &e : index)
            if (named(e.id, wm))
                return toEntry(e);
    // An entry named otherwise than its program (org.gnome.TextEditor runs
    // gnome-text-editor).
    for (const QString &wm : {wmInstance, wmClass})
        for (const IndexEntry &e : index)
            if (!wm.isEmpty() && e.program == wm)
                return toEntry(e);
    return std::nullopt;
}

} // namespace

// The lock is held across building and looking up, so concurrent callers wait for one build.
// Example: a miss 30 s after a build returns none at once; a miss 90 s after rebuilds and tries
// again.
std::optional<DesktopEntry> resolveDesktopEntry(const QString &explicitId, const QString &wmInstance,
                                                const QString &wmClass)
{
    QMutexLocker lock(&gIndexLock);
    if (!gIndex) {
        gIndex = buildIndex();
        gIndexAge.start();
    }
    if (auto found = lookUp(*gIndex, explicitId, wmInstance, wmClass))
        return found;
    // An application installed since the index was read: read it again, at most
    // once a minute.
    if (gIndexAge.elapsed() < 60000)
        return std::nullopt;
    gIndex = buildIndex();
    gIndexAge.start();
    return lookUp(*gIndex, explicitId, wmInstance, wmClass);
}

// The WM_CLASS hint is optional, so its absence leaves both names empty and the resolution goes on
// with the pid and explicit ids. A window of this very process is named directly without
// consulting the index.
std::optional<RunningApp> forWindow(unsigned long window)
{
    Display *dpy = X11::display();
    if (!dpy || !window)
        return std::nullopt;
    RunningApp app;
    app.window = window;

    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(dpy, window, &hint)) {
        app.wmInstance = QString::fromLocal8Bit(hint.res_name);
        app.wmClass = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    X11::takeLastError();
    const QByteArray pid = property(dpy, window, "_NET_WM_PID", XA_CARDINAL);
    // A format-32 CARDINAL comes back as a long, so the pid is read as one.
    if (pid.size() >= int(sizeof(long)))
        app.pid = *reinterpret_cast<const long *>(pid.constData());

    if (app.pid == QCoreApplication::applicationPid()) {
        app.name = ownName();
        app.bundleId = ownBundleId();
        return app;
    }
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    QString explicitId = QString::fromUtf8(property(dpy, window, "_GTK_APPLICATION_ID", utf8));
    if (explicitId.isEmpty())
        explicitId = QString::fromUtf8(property(dpy, window, "_KDE_NET_WM_DESKTOP_FILE", utf8));
    // NUL characters and surrounding spaces are stripped so that the value compares equal to an
    // index id.
    explicitId = explicitId.trimmed().remove(QChar(0));

    if (app.pid > 0)
        app.executable = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(app.pid))).fileName();
    if (const auto entry = resolveDesktopEntry(explicitId, app.wmInstance, app.wmClass)) {
        app.bundleId = entry->id;
        app.name = entry->name.isEmpty() ? app.wmClass : entry->name;
        app.iconName = entry->icon;
        app.categories = entry->categories;
        app.described = true;
    } else {
        if (!app.wmClass.isEmpty())
            app.bundleId = app.wmClass;
        app.name = app.wmClass;
    }
    // None only when nothing at all was learned: no name, no class to stand in as bundleId, and no
    // pid.
    if (app.name.isEmpty() && !app.bundleId && app.pid == 0)
        return std::nullopt;
    return app;
}

namespace {

// The root window's _NET_ACTIVE_WINDOW names the active window; 0 or a short property means no
// window is active.
std::optional<RunningApp> activeX11Window()
{
    Display *dpy = X11::display();
    if (!dpy)
        return std::nullopt;
    const QByteArray active = property(dpy, DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.size() < int(sizeof(long)))
        return std::nullopt;
    const Window window = *reinterpret_cast<const unsigned long *>(active.constData());
    if (!window)
        return std::nullopt;
    return forWindow(window);
}

// Compositors list an Xwayland window under its WM_CLASS class.
bool sameWindow(const RunningApp &x11, const WaylandToplevels::Toplevel &toplevel)
{
    // An empty app_id never matches, even against an empty class.
    return !toplevel.appId.isEmpty()
           && (toplevel.appId.compare(x11.wmClass, Qt::CaseInsensitive) == 0
               || toplevel.appId.compare(x11.wmInstance, Qt::CaseInsensitive) == 0);
}

// The process of a toplevel, as sway tells it when asked about the focused
// window (0 elsewhere). A window keeps its process: sway is asked once per
// window, not at each of the paste's questions.
qint64 toplevelPid(const WaylandToplevels::Toplevel &toplevel)
{
    // Cached per toplevel id across calls and threads; the whole cache is cleared once it reaches
    // 64 windows. Only an answer where sway's focused window has this app_id and a positive pid is
    // cached, so a mismatch returns 0 and is asked again next time.
    static QMutex lock;
    static QHash<quint64, qint64> known;
    {
        const QMutexLocker locked(&lock);
        if (const auto it = known.constFind(toplevel.id); it != known.cend())
            return *it;
    }
    const std::optional<SwayTree::Focused> focused = SwayTree::focused();
    if (!focused || focused->appId != toplevel.appId || focused->pid <= 0)
        return 0;
    const QMutexLocker locked(&lock);
    if (known.size() >= 64)
        known.clear();
    known.insert(toplevel.id, focused->pid);
    return focused->pid;
}

} // namespace

// The app_id is tried as explicit id, instance and class at once; only if that misses is the
// executable tried as instance and class.
RunningApp forAppId(const QString &appId, quint64 toplevel, qint64 pid)
{
    RunningApp app;
    app.toplevel = toplevel;
    app.pid = pid;
    // Terminals and the translate list know a Wayland application by its app_id.
    app.wmInstance = appId;
    app.wmClass = appId;
    if (pid > 0)
        app.executable = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName();
    // An app_id of the user's choosing (foot -a) names no entry: the executable's does.
    std::optional<DesktopEntry> entry = resolveDesktopEntry(appId, appId, appId);
    if (!entry && !app.executable.isEmpty())
        entry = resolveDesktopEntry({}, app.executable, app.executable);
    if (entry) {
        app.bundleId = entry->id;
        app.name = entry->name.isEmpty() ? appId : entry->name;
        app.iconName = entry->icon;
        app.categories = entry->categories;
        app.described = true;
    } else {
        if (!appId.isEmpty())
            app.bundleId = appId;
        app.name = appId;
    }
    return app;
}

// Resolution order: the launching desktop file from the environment, then the executable as
// instance and the accessibility name as class.
RunningApp forProcess(qint64 pid, const QString &name)
{
    RunningApp app;
    app.pid = pid;
    if (pid == QCoreApplication::applicationPid()) {
        app.name = ownName();
        app.bundleId = ownBundleId();
        return app;
    }
    const QString proc = QStringLiteral("/proc/") + QString::number(pid);
    // Desktops launch applications with the entry's path in the environment
    // (readable for the user's own processes).
    QString launched;
    QFile variables(proc + QStringLiteral("/environ"));
    if (variables.open(QIODevice::ReadOnly)) {
        for (const QByteArray &entry : variables.readAll().split('\0'))
            if (entry.startsWith("GIO_LAUNCHED_DESKTOP_FILE=")) {
                // 26 is the length of "GIO_LAUNCHED_DESKTOP_FILE="; completeBaseName turns
                // ".../org.x.Y.desktop" into "org.x.Y".
                launched = QFileInfo(QString::fromLocal8Bit(entry.mid(26))).completeBaseName();
                break;
            }
    }
    const QString executable = QFileInfo(QFile::symLinkTarget(proc + QStringLiteral("/exe"))).fileName();
    // Terminals are known by their executable.
    app.wmInstance = executable;
    // With no readable executable, the accessibility name stands in as the class and so as the
    // fallback bundleId.
    app.wmClass = executable.isEmpty() ? name : executable;
    app.executable = executable;
    if (const auto entry = resolveDesktopEntry(launched, executable, name)) {
        app.bundleId = entry->id;
        app.name = entry->name.isEmpty() ? name : entry->name;
        app.iconName = entry->icon;
        app.categories = entry->categories;
        app.described = true;
    } else {
        app.name = name.isEmpty() ? executable : name;
        if (!app.wmClass.isEmpty())
            app.bundleId = app.wmClass;
    }
    return app;
}

// The active X11 window is read first on every route: it is either the answer or the Xwayland side
// of the compositor's answer.
std::optional<RunningApp> current()
{
    std::optional<RunningApp> x11 = activeX11Window();
    const SessionRoutes::Front route = SessionRoutes::current().front;
    if (route == SessionRoutes::Front::X11)
        return x11;
    if (route == SessionRoutes::Front::Accessibility) {
        // The compositor lists no windows: an Xwayland window in front is named
        // by X11, a Wayland one by the accessibility bus.
        if (x11)
            return x11;
        // KDE's window manager names every window, accessible or not.
        if (const std::optional<KWinFront::Window> window = KWinFront::active())
            return forAppId(window->desktopFile.isEmpty() ? window->resourceClass : window->desktopFile, 0, window->pid);
        // KWin named nothing, so the accessibility bus is consulted; 500 is passed as the bound on
        // how long activeApplication may take to answer.
        Accessibility::followActiveWindow();
        // Followed since start-up; the first dictation may still find the first
        // look at the windows under way.
        const std::optional<Accessibility::ActiveApplication> active = Accessibility::activeApplication(500);
        if (!active)
            return std::nullopt;
        return forProcess(active->pid, active->name);
    }
    // The compositor knows which window is active, Wayland or not; an Xwayland
    // window is named by X11, which gives its pid and class too.
    const std::optional<WaylandToplevels::Toplevel> toplevel = WaylandToplevels::active();
    if (!toplevel)
        return x11;
    // Keeps the X11 description (pid, class, window) but adds the toplevel id, so activate and
    // screenPoint can use the compositor first.
    if (x11 && sameWindow(*x11, *toplevel)) {
        x11->toplevel = toplevel->id;
        return x11;
    }
    // A Wayland window with no app_id cannot be identified.
    if (toplevel->appId.isEmpty())
        return std::nullopt;
    return forAppId(toplevel->appId, toplevel->id, toplevelPid(*toplevel));
}

// A Wayland toplevel's screen point is preferred; otherwise the centre of the X window in root
// coordinates. Example: an 800×600 window at (100, 50) gives (500, 350).
std::optional<QPoint> screenPoint(const RunningApp &app)
{
    if (app.toplevel)
        if (const auto toplevel = WaylandToplevels::find(app.toplevel); toplevel && toplevel->screen)
            return toplevel->screen;
    Display *dpy = X11::display();
    if (!dpy || !app.window)
        return std::nullopt;
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(dpy, app.window, &attributes)
        || !XTranslateCoordinates(dpy, app.window, DefaultRootWindow(dpy), attributes.width / 2,
                                  attributes.height / 2, &x, &y, &child)) {
        X11::takeLastError();
        return std::nullopt;
    }
    return QPoint(x, y);
}

// Compositor activation is tried first. The X11 path sends the EWMH _NET_ACTIVE_WINDOW request to
// the root window with the masks the standard asks for.
bool activate(const RunningApp &app)
{
    if (app.toplevel && WaylandToplevels::activate(app.toplevel))
        return true;
    Display *dpy = X11::display();
    if (!dpy || !app.window)
        return false;
    XWindowAttributes attributes;
    X11::takeLastError();
    // Stops when the window no longer exists, so no request is sent for it.
    if (!XGetWindowAttributes(dpy, app.window, &attributes)) {
        X11::takeLastError();
        return false;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = app.window;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2; // from a pager-like tool: window managers obey it
    ev.xclient.data.l[1] = long(X11::serverTime()); // without a time, focus-stealing prevention may refuse
    ev.xclient.data.l[2] = 0;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy);
    // True means the request was sent, not that the window manager brought the window forward.
    return true;
}

} // namespace FrontmostApp
