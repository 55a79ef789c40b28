/*
 * End-to-end tests that launch the built program as a real desktop process under an X session and
 * watch it from outside: through its journal file, X11 window properties and the AT-SPI accessible
 * tree. Each test makes a private home with ScopedHome, starts copies through start or startedApp,
 * and polls the journal or the windows with the TestEnv wait helpers. Process owns a QProcess and
 * stops it when it goes, so a QVERIFY that leaves a test early still ends the copy. X finds a
 * process's windows by _NET_WM_PID through a breadth-first walk of the window tree. Atspi keeps
 * the last focused accessible, which openMenu needs to reach popup menus. Every test needs
 * DISPLAY, and the tray test also needs a tray host program.
 */
#include "shell/SingleInstance.h"
#include "support/TestEnv.h"

#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUuid>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atspi/atspi.h>

#include <csignal>
#include <functional>
#include <optional>

// The program as a desktop application on the private desktop: start-up order,
// launch at login, one running copy per session, the tray icon and its menu.
namespace {

// Declared ahead so Stopper can call it; its body comes after finished, which it uses.
void stop(QProcess &process);

// A copy of the program; it is stopped, as the user would quit it, when it goes.
struct Stopper
{
    // unique_ptr only calls this for a non-null pointer. stop asks the copy to quit and waits for
    // it, so its exit code is settled before the QProcess is freed.
    void operator()(QProcess *process) const
    {
        stop(*process);
        delete process;
    }
};
using Process = std::unique_ptr<QProcess, Stopper>;

// The program's data folder under the per-test XDG_DATA_HOME; the journal and the history file
// live in it.
QString dataFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Ombry Voice");
}

QString logPath()
{
    return dataFolder() + QStringLiteral("/journal.log");
}

// Read afresh on every call, so a polling check sees lines as soon as the program writes them.
QString journal()
{
    return QString::fromUtf8(TestEnv::readFile(logPath()));
}

QString autostartPath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/ombry-voice.desktop");
}

// Standard error is forwarded so the program's own messages show in the test output. The result of
// waitForStarted is not checked: a copy that failed to start is still returned, and the later
// waits on the journal or on finished report it.
Process start(const QStringList &arguments = {}, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    Process process(new QProcess);
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(OMBRY_BINARY), arguments);
    process->waitForStarted(TestEnv::kStateBoundMs);
    return process;
}

// The count of "ordinateur: " lines reaches `count`: start-up went through.
bool startedUp(int count = 1, int timeoutMs = TestEnv::kStateBoundMs)
{
    // Counts lines across the whole journal, which grows with each start in the same home. The
    // first start waits for 1; a later start in that home waits for 2, and so on.
    return TestEnv::waitFor([count] { return journal().count(QStringLiteral(" ordinateur: ")) >= count; }, timeoutMs);
}

// Starts the program and waits until its start-up went through (the `count`th in
// this home); null, the copy stopped, when it did not.
Process startedApp(int count = 1, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    // reset runs Stopper, so a copy whose start-up line never came is stopped before null is
    // returned; callers QVERIFY the pointer.
    Process process = start({}, std::move(env));
    if (!startedUp(count))
        process.reset();
    return process;
}

bool finished(QProcess &process, int timeoutMs = TestEnv::kStateBoundMs)
{
    return TestEnv::waitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
}

void stop(QProcess &process)
{
    // A copy that already ended is left untouched, so the exit code it chose stays readable.
    if (process.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!finished(process, 10000))
        process.kill();
    process.waitForFinished(2000);
}

// X11: where windows of a process stand.
struct X
{
    // Opened from DISPLAY on construction and may be null; only trayIconAndMenu checks it, the
    // other members use it as it is.
    Display *display = XOpenDisplay(nullptr);
    ~X()
    {
        if (display)
            XCloseDisplay(display);
    }

    // The one 32-bit item of a window property of `type`.
    std::optional<unsigned long> property(Window window, const char *name, Atom type)
    {
        // Asks for one 32-bit unit of the property with the required type. A missing property or
        // one of another type gives no data, so the result stays empty.
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char *data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type, &actual, &format,
                               &count, &after, &data)
                == Success
            && data && count == 1)
            value = *reinterpret_cast<unsigned long *>(data);
        // Freed even when the count did not match, since Xlib may still have allocated the buffer.
        if (data)
            XFree(data);
        return value;
    }

    std::optional<qint64> pidOf(Window window)
    {
        // _NET_WM_PID is set by the client itself; a window without it never matches any pid.
        const std::optional<unsigned long> pid = property(window, "_NET_WM_PID", XA_CARDINAL);
        return pid ? std::optional<qint64>(qint64(*pid)) : std::nullopt;
    }

    QList<Window> children(Window window)
    {
        Window root, parent, *list = nullptr;
        unsigned int n = 0;
        QList<Window> out;
        // XQueryTree fails for a window that vanished while the tree was being walked; such a
        // window yields no children.
        if (XQueryTree(display, window, &root, &parent, &list, &n)) {
            for (unsigned int i = 0; i < n; ++i)
                out << list[i];
            if (list)
                XFree(list);
        }
        return out;
    }

    Window parentOf(Window window)
    {
        Window root, parent, *list = nullptr;
        unsigned int n = 0;
        // 0 on failure, which also ends the callers' climb towards the root.
        if (!XQueryTree(display, window, &root, &parent, &list, &n))
            return 0;
        if (list)
            XFree(list);
        return parent;
    }

    // The first window of `pid`, breadth first from the root, that `match` takes; 0 for none.
    Window windowOf(qint64 pid, const std::function<bool(Window)> &match)
    {
        // Breadth first, so top-level windows are checked before their children. In the worst case
        // every window on the display is visited, at a property round trip each.
        const Window root = DefaultRootWindow(display);
        QList<Window> queue{root};
        while (!queue.isEmpty()) {
            const Window w = queue.takeFirst();
            // Children are queued before the test, so the walk goes on below windows that do not
            // match.
            queue << children(w);
            if (w != root && pidOf(w) == pid && match(w))
                return w;
        }
        return 0;
    }

    // Where `window` stands on the screen.
    QRect onScreen(Window window)
    {
        XWindowAttributes attributes;
        // The return value is not checked; only width and height are used.
        XGetWindowAttributes(display, window, &attributes);
        int x = 0, y = 0;
        Window child;
        // The origin comes from translating the window's corner into root coordinates, so it is
        // the absolute screen position, frames included; the size is the window's own.
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
    }

    // A window of `app` that stands inside a window of `host`: an embedded tray icon.
    std::optional<QRect> embedded(qint64 app, qint64 host)
    {
        const Window root = DefaultRootWindow(display);
        // Matches the first window of the program, in breadth-first order, that has a window of
        // the host process among its ancestors, up to but not including the root.
        const Window icon = windowOf(app, [&](Window w) {
            for (Window up = parentOf(w); up && up != root; up = parentOf(up))
                if (pidOf(up) == host)
                    return true;
            return false;
        });
        return icon ? std::optional<QRect>(onScreen(icon)) : std::nullopt;
    }

    // The process whose window is active.
    std::optional<qint64> activePid()
    {
        // The window manager keeps _NET_ACTIVE_WINDOW on the root window; a value of 0 means
        // nothing is active and gives no pid.
        const std::optional<unsigned long> window = property(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return window && *window ? pidOf(Window(*window)) : std::nullopt;
    }

    // Whether `pid` shows a window at least as large as the main window's minimum.
    bool mainWindowShown(qint64 pid)
    {
        // Only viewable windows count, so a main window that was closed (unmapped) reads as not
        // shown even though it still exists.
        return windowOf(pid, [&](Window w) {
            XWindowAttributes attributes;
            return XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable
                   && attributes.width >= 900 && attributes.height >= 600;
        }) != 0;
    }

    // The rectangle of a top-level window of `pid` named `title`.
    std::optional<QRect> windowNamed(qint64 pid, const QString &title)
    {
        // Reads up to 256 32-bit units, 1024 bytes, of the UTF-8 title; for this 8-bit format
        // count is in bytes. The title has to match exactly, and the window has to be viewable.
        const Window found = windowOf(pid, [&](Window w) {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char *name = nullptr;
            XGetWindowProperty(display, w, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                               XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after, &name);
            const bool match = name && QString::fromUtf8(reinterpret_cast<char *>(name), int(count)) == title;
            if (name)
                XFree(name);
            XWindowAttributes attributes;
            return match && XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable;
        });
        return found ? std::optional<QRect>(onScreen(found)) : std::nullopt;
    }

    bool trayOwned()
    {
        // An owner of the screen-0 tray selection means a tray host is ready to embed icons.
        const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
        return XGetSelectionOwner(display, selection) != None;
    }
};

// AT-SPI: the accessible tree of a process, as a screen reader reads it.
struct Node
{
    // Read once, when find listed the node; later changes to the item are not seen.
    QString name;
    AtspiRole role;
    // Used to act on the item or read its state after the listing.
    AtspiAccessible *object;
};

class Atspi
{
public:
    Atspi()
    {
        // atspi_init gives 0 on a first start and 1 when already started; both count as ready.
        ok_ = atspi_init() <= 1;
        if (!ok_)
            return;
        // Popup menus are not children of their application: a screen reader
        // meets them through the focus that moves into them.
        listener_ = atspi_event_listener_new(
            [](AtspiEvent *event, void *self) {
                // detail1 is nonzero when the focused state is gained. Only gains replace the
                // stored item, so a loss of focus keeps the last one; the old reference is dropped
                // and a new one taken.
                if (event->detail1 && event->source) {
                    auto *atspi = static_cast<Atspi *>(self);
                    if (atspi->focused_)
                        g_object_unref(atspi->focused_);
                    atspi->focused_ = ATSPI_ACCESSIBLE(g_object_ref(event->source));
                }
                // The event is freed here once read.
                g_boxed_free(ATSPI_TYPE_EVENT, event);
            },
            this, nullptr);
        atspi_event_listener_register(listener_, "object:state-changed:focused", nullptr);
    }

    ~Atspi()
    {
        if (listener_) {
            atspi_event_listener_deregister(listener_, "object:state-changed:focused", nullptr);
            g_object_unref(listener_);
        }
        if (focused_)
            g_object_unref(focused_);
    }

    // Called by openMenu before each click, so a focus left over from an earlier menu or window is
    // not taken for the new menu.
    void forgetFocus()
    {
        if (focused_)
            g_object_unref(focused_);
        focused_ = nullptr;
    }

    // "role: name" of the focused item for failure messages; "(rien)" when nothing has been
    // focused since the last forgetFocus.
    QString focusText() const
    {
        if (!focused_)
            return QStringLiteral("(rien)");
        gchar *name = atspi_accessible_get_name(focused_, nullptr);
        gchar *role = atspi_accessible_get_role_name(focused_, nullptr);
        const QString text = QString::fromUtf8(role ? role : "") + QStringLiteral(": ") + QString::fromUtf8(name ? name : "");
        g_free(name);
        g_free(role);
        return text;
    }

    // The menu that holds the focused item.
    AtspiAccessible *focusedMenu()
    {
        // Only when a menu item holds the focus; its parent is the menu, and the caller receives
        // that reference.
        if (!focused_ || atspi_accessible_get_role(focused_, nullptr) != ATSPI_ROLE_MENU_ITEM)
            return nullptr;
        return atspi_accessible_get_parent(focused_, nullptr);
    }

    bool ok() const { return ok_; }

    // The first desktop application whose process id is `pid`, or null while the program has not
    // yet registered; callers poll until it appears.
    AtspiAccessible *application(qint64 pid)
    {
        AtspiAccessible *desktop = atspi_get_desktop(0);
        const int n = atspi_accessible_get_child_count(desktop, nullptr);
        for (int i = 0; i < n; ++i) {
            AtspiAccessible *app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (app && atspi_accessible_get_process_id(app, nullptr) == guint(pid))
                return app;
            if (app)
                g_object_unref(app);
        }
        return nullptr;
    }

    // Every descendant with `role`, depth first.
    QList<Node> find(AtspiAccessible *from, AtspiRole role, int depth = 0)
    {
        QList<Node> out;
        // Stops 12 levels below `from`, which bounds the walk over deep trees. Matches are listed
        // before their own descendants.
        if (!from || depth > 12)
            return out;
        const int n = atspi_accessible_get_child_count(from, nullptr);
        for (int i = 0; i < n; ++i) {
            AtspiAccessible *child = atspi_accessible_get_child_at_index(from, i, nullptr);
            if (!child)
                continue;
            const AtspiRole r = atspi_accessible_get_role(child, nullptr);
            if (r == role) {
                gchar *name = atspi_accessible_get_name(child, nullptr);
                out << Node{QString::fromUtf8(name ? name : ""), r, child};
                g_free(name);
            }
            out << find(child, role, depth + 1);
        }
        return out;
    }

    // Runs the object's first action; false when it has none.
    static bool press(AtspiAccessible *object)
    {
        AtspiAction *action = atspi_accessible_get_action_iface(object);
        if (!action)
            return false;
        const bool done = atspi_action_do_action(action, 0, nullptr);
        g_object_unref(action);
        return done;
    }

private:
    bool ok_ = false;
    AtspiEventListener *listener_ = nullptr;
    AtspiAccessible *focused_ = nullptr;
};

// Runs the key helper with `tokens`; true only when it starts and has exited with code 0 within
// the state bound.
bool keys(const QStringList &tokens)
{
    QProcess p;
    p.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/xkeys"), tokens);
    if (!p.waitForStarted(TestEnv::kStateBoundMs))
        return false;
    return TestEnv::waitForState([&] { return p.state() == QProcess::NotRunning; }) && p.exitCode() == 0;
}

// A missing state set counts as the state being off.
bool hasState(AtspiAccessible *object, AtspiStateType state)
{
    AtspiStateSet *set = atspi_accessible_get_state_set(object);
    const bool on = set && atspi_state_set_contains(set, state);
    if (set)
        g_object_unref(set);
    return on;
}

QStringList names(const QList<Node> &nodes)
{
    QStringList out;
    for (const Node &node : nodes)
        out << node.name;
    return out;
}

// A history of one entry, with the same text as both raw and final text and an upper-case UUID as
// id; the tray test reads its excerpt back from the menu.
void writeHistory(const QString &text)
{
    QJsonObject d{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                  {QStringLiteral("date"), QStringLiteral("2026-01-02T10:00:00Z")},
                  {QStringLiteral("appName"), QStringLiteral("Éditeur")},
                  {QStringLiteral("finalText"), text},
                  {QStringLiteral("rawText"), text},
                  {QStringLiteral("duration"), 3.0}};
    QVERIFY(TestEnv::writeFile(dataFolder() + QStringLiteral("/history.json"),
                               QJsonDocument(QJsonArray{d}).toJson()));
}

} // namespace

class TestShell : public QObject
{
    Q_OBJECT

    // The context click on the icon opens the menu; its items are read once the
    // focus moves into it. Tried again when a click went astray.
    // `where` is asked at each attempt: the tray moves its icons as it grows.
    static bool openMenu(Atspi &atspi, const std::function<std::optional<QRect>()> &where, const QString &wanted,
                         QList<Node> &items)
    {
        // Up to four attempts. Two Escapes close any menu left open, a submenu and its parent, and
        // 200 ms let the screen settle before the focus is forgotten.
        for (int attempt = 0; attempt < 4; ++attempt) {
            for (int i = 0; i < 2; ++i)
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
            QTest::qWait(200);
            atspi.forgetFocus();
            // Skips the attempt while the icon is not embedded.
            const std::optional<QRect> icon = where();
            if (!icon)
                continue;
            // Moves the pointer to the icon's centre and clicks button 3, the context click.
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(icon->center().x()),
                               QString::number(icon->center().y()), QStringLiteral("click"), QStringLiteral("3")});
            const bool found = TestEnv::waitFor([&] {
                // Down moves the focus into the menu so the focus listener sees an item; it is
                // sent at every poll because an early press can come before the menu is mapped.
                // `items` keeps the last read even on failure, so callers can print it.
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down")});
                AtspiAccessible *menu = atspi.focusedMenu();
                items = menu ? atspi.find(menu, ATSPI_ROLE_MENU_ITEM) : QList<Node>();
                return names(items).contains(wanted);
            }, 5000); // a loaded machine can take seconds to map the menu
            if (found)
                return true;
        }
        return false;
    }

private Q_SLOTS:
    // Every test drives real windows, so a display must be set.
    void initTestCase() { QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session"); }

    void startupOrderAndLaunchAtLogin()
    {
        ScopedHome home;
        {
            Process app = startedApp();
            QVERIFY2(app, qPrintable(journal()));
            const QString log = journal();
            // The three lines must all be there and in this order: microphone, then launch at
            // login set to true, then the start-up line. micro >= 0 together with the two
            // comparisons proves all three were found.
            const qsizetype micro = log.indexOf(QStringLiteral(" démarrage: micro="));
            const qsizetype login = log.indexOf(QStringLiteral(" démarrage auto: true"));
            const qsizetype mac = log.indexOf(QStringLiteral(" ordinateur: "));
            QVERIFY2(micro >= 0 && micro < login && login < mac, qPrintable(log));
            // Stopped inside the block, so the exit code is read before Process goes.
            stop(*app);
            QCOMPARE(app->exitCode(), 0);
        }
        // The entry starts this very program and passes the validator.
        const QByteArray entry = TestEnv::readFile(autostartPath());
        // The Exec line must be exactly the built binary's path, a whole line between newlines.
        QVERIFY2(entry.contains("\nExec=" OMBRY_BINARY "\n"), entry.constData());
        // The validator is only run when it is installed.
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess validate;
            validate.start(validator, {autostartPath()});
            QVERIFY(validate.waitForFinished(TestEnv::kStateBoundMs));
            QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
        }
        // Later starts leave it alone, also once the user removed it.
        QVERIFY(QFile::remove(autostartPath()));
        {
            // 2, since the journal already holds the first start's line.
            Process app = startedApp(2);
            QVERIFY(app);
            stop(*app);
        }
        QCOMPARE(journal().count(QStringLiteral(" démarrage auto: ")), 1);
        QVERIFY(!QFile::exists(autostartPath()));
    }

    void secondLaunchHandsOver()
    {
        ScopedHome home;
        Process first = startedApp();
        QVERIFY(first);
        Process second = start();
        // The second copy ends by itself, normally and with code 0, while the first keeps running.
        QVERIFY(finished(*second));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // The second copy set nothing up.
        QCOMPARE(journal().count(QStringLiteral(" ordinateur: ")), 1);
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
        QCOMPARE(first->exitCode(), 0);
    }

    // Ctrl+W closes the window; a second launch brings it back, active.
    void secondLaunchShowsTheWindow()
    {
        ScopedHome home;
        X x;
        Process first = startedApp();
        QVERIFY(first);
        // Waits for the window to be shown and then active, since the keys go to the focused
        // window.
        QVERIFY(TestEnv::waitForState([&] { return x.mainWindowShown(first->processId()); }));
        QVERIFY(TestEnv::waitForState([&] { return x.activePid() == first->processId(); }));
        QVERIFY(keys({QStringLiteral("+Control_L"), QStringLiteral("w"), QStringLiteral("-Control_L")}));
        QVERIFY(TestEnv::waitForState([&] { return !x.mainWindowShown(first->processId()); }));
        QCOMPARE(first->state(), QProcess::Running);

        Process second = start();
        QVERIFY(finished(*second));
        QCOMPARE(second->exitCode(), 0);
        // Once the second copy has ended, the first one's window comes back and becomes active.
        QVERIFY(TestEnv::waitForState([&] { return x.mainWindowShown(first->processId()); }));
        QVERIFY(TestEnv::waitForState([&] { return x.activePid() == first->processId(); }));
        stop(*first);
        QCOMPARE(first->exitCode(), 0);
    }

    // A dictation that cannot start for want of a key opens the settings page.
    void missingDeepgramKeyOpensSettings()
    {
        ScopedHome home;
        X x;
        // Settings are written before the start so the copy reads them at launch.
        QVERIFY(TestEnv::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME")
                                       + QStringLiteral("/Ombry Voice/com.corvanel.ombryvoice.json"),
                                   R"({"transcriptionEngine": "deepgram", "key": "rightControl", "onboarded": true})"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set to 1 for this copy only.
        env.insert(QStringLiteral("OMBRY_TEST_ACCEPT_XTEST"), QStringLiteral("1"));
        Process app = startedApp(1, env);
        QVERIFY(app);
        // The hotkey is pressed only once the monitor has logged that it is running; a press
        // before that would be lost.
        QVERIFY(TestEnv::waitForState([&] { return journal().contains(QStringLiteral("hotkey: event tap actif")); }));
        QVERIFY(TestEnv::waitForState([&] { return x.activePid() == app->processId(); }));
        // The window is closed first, so its coming back afterwards can only come from the failed
        // dictation.
        QVERIFY(keys({QStringLiteral("+Control_L"), QStringLiteral("w"), QStringLiteral("-Control_L")}));
        QVERIFY(TestEnv::waitForState([&] { return !x.mainWindowShown(app->processId()); }));

        // Holds right Control through the helper's token sequence.
        QVERIFY(keys({QStringLiteral("+Control_R"), QStringLiteral("@900"), QStringLiteral("-Control_R")}));
        QVERIFY2(TestEnv::waitForState([&] { return journal().contains(QStringLiteral("erreur: Clé Deepgram absente")); }),
                 qPrintable(journal()));
        QVERIFY(TestEnv::waitForState([&] { return x.mainWindowShown(app->processId()); }));
        Atspi atspi;
        QVERIFY(atspi.ok());
        bool onSettings = false;
        // Re-reads the tabs at each poll. Either a checked or a selected state counts; if several
        // tabs have that name, the last one read decides.
        QVERIFY(TestEnv::waitForState([&] {
            AtspiAccessible *application = atspi.application(app->processId());
            for (const Node &tab : application ? atspi.find(application, ATSPI_ROLE_PAGE_TAB) : QList<Node>()) {
                if (tab.name == QStringLiteral("Réglages"))
                    onSettings = hasState(tab.object, ATSPI_STATE_CHECKED) || hasState(tab.object, ATSPI_STATE_SELECTED);
            }
            return onSettings;
        }));
        stop(*app);
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    }

    void aboutFromTheMenuBar_data()
    {
        // Each row writes its theme into the settings before the start.
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }

    void aboutFromTheMenuBar()
    {
        QFETCH(QString, theme);
        ScopedHome home;
        X x;
        QVERIFY(TestEnv::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME")
                                       + QStringLiteral("/Ombry Voice/com.corvanel.ombryvoice.json"),
                                   QStringLiteral(R"({"theme": "%1", "onboarded": true})").arg(theme).toUtf8()));
        Process app = startedApp();
        QVERIFY(app);
        QVERIFY(TestEnv::waitForState([&] { return x.mainWindowShown(app->processId()); }));
        Atspi atspi;
        QVERIFY(atspi.ok());
        // A click where the screen reader says the item is.
        auto clickItem = [&](const QString &name, AtspiRole role) {
            return TestEnv::waitFor([&] {
                AtspiAccessible *application = atspi.application(app->processId());
                for (const Node &item : application ? atspi.find(application, role) : QList<Node>()) {
                    if (item.name != name)
                        continue;
                    AtspiComponent *component = atspi_accessible_get_component_iface(item.object);
                    AtspiRect *rect =
                        component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
                    if (component)
                        g_object_unref(component);
                    if (!rect)
                        return false;
                    const QPoint centre(rect->x + rect->width / 2, rect->y + rect->height / 2);
                    g_free(rect);
                    return QProcess::execute(QStringLiteral("xdotool"),
                                             {QStringLiteral("mousemove"), QString::number(centre.x()),
                                              QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")})
                           == 0;
                }
                return false;
            });
        };
        QVERIFY(clickItem(QStringLiteral("Aide"), ATSPI_ROLE_PUSH_BUTTON));
        QVERIFY(clickItem(QStringLiteral("À propos d'Ombry Voice"), ATSPI_ROLE_MENU_ITEM));
        std::optional<QRect> about;
        // The window is found by its title; the rectangle found is kept for the screenshot.
        QVERIFY(TestEnv::waitForState([&] {
            return (about = x.windowNamed(app->processId(), QStringLiteral("À propos d'Ombry Voice"))).has_value();
        }));
        QStringList texts;
        // Polls the labels until the version label appears; on failure the labels found are
        // printed.
        QVERIFY2(TestEnv::waitForState([&] {
            AtspiAccessible *application = atspi.application(app->processId());
            texts = names(application ? atspi.find(application, ATSPI_ROLE_LABEL) : QList<Node>());
            return texts.contains(QStringLiteral("Version " OMBRY_VERSION));
        }), qPrintable(texts.join(QStringLiteral(" | "))));
        QVERIFY(texts.contains(QStringLiteral("Ombry Voice")));
        // The icon's accent shows in the dialog, once it is painted.
        QImage shot;
        // Scans every second pixel in both directions, a quarter of the image, for a colour within
        // 20 of a fixed RGB on each channel; it stops at the first hit.
        const auto accent = [&shot] {
            for (int y = 0; y < shot.height(); y += 2)
                for (int xx = 0; xx < shot.width(); xx += 2) {
                    const QColor c = shot.pixelColor(xx, y);
                    if (std::abs(c.red() - 0) < 20 && std::abs(c.green() - 184) < 20 && std::abs(c.blue() - 169) < 20)
                        return true;
                }
            return false;
        };
        // The result is checked only after the save, so a screenshot is kept even when the colour
        // never appears.
        const bool painted = TestEnv::waitForState([&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0, about->x(), about->y(), about->width(), about->height())
                       .toImage();
            return accent();
        });
        const QString folder = QStringLiteral(OMBRY_TEST_BIN_DIR "/screenshots");
        QDir().mkpath(folder);
        QVERIFY(shot.save(folder + QStringLiteral("/about-") + theme + QStringLiteral(".png")));
        QVERIFY(painted);
        // The main window with its menu bar, for a look.
        if (const auto main = x.windowNamed(app->processId(), QStringLiteral("Ombry Voice")))
            QGuiApplication::primaryScreen()->grabWindow(0, main->x(), main->y(), main->width(), main->height())
                .save(folder + QStringLiteral("/window-") + theme + QStringLiteral(".png"));
        // Its button closes it for a screen reader as for a click.
        QVERIFY(TestEnv::waitForState([&] {
            // The button is pressed through its accessible action, as a screen reader would do it,
            // and then the window must disappear.
            AtspiAccessible *application = atspi.application(app->processId());
            for (const Node &button : application ? atspi.find(application, ATSPI_ROLE_PUSH_BUTTON) : QList<Node>())
                if (button.name == QStringLiteral("Fermer"))
                    return Atspi::press(button.object);
            return false;
        }));
        QVERIFY(TestEnv::waitForState([&] {
            return !x.windowNamed(app->processId(), QStringLiteral("À propos d'Ombry Voice")).has_value();
        }));
        stop(*app);
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    }

    void simultaneousStartsLeaveOne_data()
    {
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("bus");
        // Each row gives the number of copies started together and whether they can reach the
        // session bus.
        QTest::newRow("two") << 2 << true;
        QTest::newRow("four") << 4 << true;
        // The session's lock holds without the bus, as after a relaunch started
        // from a session that has none.
        QTest::newRow("four without a session bus") << 4 << false;
    }

    void simultaneousStartsLeaveOne()
    {
        QFETCH(int, copies);
        QFETCH(bool, bus);
        ScopedHome home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The bus is made unreachable by pointing at a socket path that does not exist.
        if (!bus)
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        std::vector<Process> apps;
        // All copies are started back to back without waiting, so they race for the lock.
        for (int i = 0; i < copies; ++i) {
            Process process(new QProcess);
            process->setProcessEnvironment(env);
            process->start(QStringLiteral(OMBRY_BINARY), {});
            apps.push_back(std::move(process));
        }
        auto running = [&apps] {
            return int(std::count_if(apps.begin(), apps.end(),
                                     [](const Process &p) { return p->state() != QProcess::NotRunning; }));
        };
        // Waits until exactly one copy is left running.
        QVERIFY(TestEnv::waitForState([&] { return running() == 1; }));
        // Every other copy has ended, and the one left took the lock before its
        // start-up line: none is still on its way in or out.
        QVERIFY(startedUp());
        // Checked again after the start-up line, so a late copy that was still starting would show
        // up here.
        QCOMPARE(running(), 1);
        QCOMPARE(journal().count(QStringLiteral(" ordinateur: ")), 1);
        // Every copy that ended must have exited with 0. stop leaves those alone and stops the
        // survivor; the Process destructors then find every copy already ended.
        for (Process &p : apps) {
            if (p->state() == QProcess::NotRunning)
                QCOMPARE(p->exitCode(), 0);
            stop(*p);
        }
    }

    // Another program holding the bus name is not a running copy: the launch says
    // so and stops, instead of claiming that a window was shown.
    void nameHeldByAnotherProgram()
    {
        ScopedHome home;
        // The test takes the service name on its own session bus connection, and the scope guard
        // gives it back even when a check fails.
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerService(QString::fromLatin1(SingleInstance::kServiceName)));
        const auto release = qScopeGuard([&bus] { bus.unregisterService(QString::fromLatin1(SingleInstance::kServiceName)); });
        Process launch = start();
        QVERIFY(finished(*launch));
        // Exit code 1 and no start-up line: the launch neither handed over nor started.
        QCOMPARE(launch->exitCode(), 1);
        QCOMPARE(journal().count(QStringLiteral(" ordinateur: ")), 0);
    }

    // A copy that died without cleaning up leaves nothing that blocks the next.
    void killedCopyDoesNotBlock()
    {
        ScopedHome home;
        Process first = startedApp();
        QVERIFY(first);
        // SIGKILL, so the copy gets no chance to release its lock or its bus name.
        first->kill();
        QVERIFY(first->waitForFinished(TestEnv::kStateBoundMs));
        // 2, since the killed copy already logged its start-up line.
        Process second = startedApp(2);
        QVERIFY(second);
        QCOMPARE(second->state(), QProcess::Running);
        stop(*second);
    }

    void withoutSessionBusItRuns()
    {
        ScopedHome home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points at a socket path that does not exist, so the copy has no session bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/ombry-bus"));
        Process app = startedApp(1, env);
        QVERIFY(app);
        QCOMPARE(app->state(), QProcess::Running);
        stop(*app);
        QCOMPARE(app->exitCode(), 0);
    }

    void diagnosticsBesideARunningCopy()
    {
        ScopedHome home;
        Process app = startedApp();
        QVERIFY(app);
        const QString out = home.path() + QStringLiteral("/icones");
        // The --icon run writes its files into `out` and ends by itself, while the running copy is
        // not disturbed.
        Process icon = start({QStringLiteral("--icon"), out});
        QVERIFY(finished(*icon));
        QCOMPARE(icon->exitCode(), 0);
        // Exactly 10 files are expected in the folder.
        QCOMPARE(QDir(out).entryList(QDir::Files).size(), 10);
        QCOMPARE(app->state(), QProcess::Running);
        stop(*app);
    }

    void trayIconAndMenu()
    {
        ScopedHome home;
        X x;
        QVERIFY(x.display);
        QProcess trayer;
        // A tray host at the top right, 32 pixels tall and docked; the scope guard terminates it
        // and kills it after 3 seconds when it will not end.
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                                                QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                                                QStringLiteral("true")});
        QVERIFY(trayer.waitForStarted(TestEnv::kStateBoundMs));
        auto stopTrayer = qScopeGuard([&trayer] {
            trayer.terminate();
            if (!trayer.waitForFinished(3000))
                trayer.kill();
        });
        // The tray must be owned before the program starts, so its icon can be embedded at once.
        QVERIFY(TestEnv::waitForState([&] { return x.trayOwned(); }));

        const QString longText = QStringLiteral("Bonjour à toutes et à tous, voici une dictée bien plus longue que soixante caractères.");
        // Written before the start, so the menu shows it as the last dictation.
        writeHistory(longText);
        Process app = start();
        // Measures the time from the start to the embedded icon; it is logged, not checked.
        QElapsedTimer clock;
        clock.start();
        std::optional<QRect> icon;
        QVERIFY(TestEnv::waitForState([&] { return (icon = x.embedded(app->processId(), trayer.processId())).has_value(); }));
        qInfo("icône dans la zone de notification après %lld ms", clock.elapsed());
        // Checked after the icon, since the two do not have to come in this order.
        QVERIFY(startedUp());

        Atspi atspi;
        QVERIFY(atspi.ok());
        QList<Node> items;
        const auto where = [&] { return x.embedded(app->processId(), trayer.processId()); };
        QVERIFY2(openMenu(atspi, where, QStringLiteral("Quitter Ombry Voice"), items),
                 qPrintable(atspi.focusText() + QStringLiteral(" / ") + names(items).join(QStringLiteral(" | "))));
        const QStringList shown = names(items);
        // The first 60 characters followed by an ellipsis; the text is longer than 60, so it is
        // cut.
        const QString excerpt = longText.left(60) + QStringLiteral("…");
        const QStringList expectedOrder = {
            QStringLiteral("Dernière dictée"), excerpt, QStringLiteral("Ouvrir Ombry Voice"),
            QStringLiteral("Sous-titres d'appel en français"), QStringLiteral("Démarrer une réunion"),
            QStringLiteral("Corriger la sélection"), QStringLiteral("Lire la sélection (Ctrl+Alt+R)"),
            QStringLiteral("Langue : Français"), QStringLiteral("Anglais"), QStringLiteral("Micro"),
            QStringLiteral("Micro du système"), QStringLiteral("Touche : Ctrl droit"),
            QStringLiteral("Réglages…"), QStringLiteral("Quitter Ombry Voice")};
        // Each expected name must come after the one before it, and other items may sit in
        // between. If "Dernière dictée" is at 0 and the excerpt at 1, the next search starts at 2.
        qsizetype at = -1;
        for (const QString &name : expectedOrder) {
            const qsizetype next = shown.indexOf(name, at + 1);
            QVERIFY2(next > at, qPrintable(name + QStringLiteral(" dans ") + shown.join(QStringLiteral(" | "))));
            at = next;
        }

        // Choosing "Anglais" stores the language.
        const QString prefs = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Ombry Voice/com.corvanel.ombryvoice.json");
        // Pressed through the items read when the menu opened.
        for (const Node &item : items) {
            if (item.name == QStringLiteral("Anglais"))
                QVERIFY(Atspi::press(item.object));
        }
        // Waits until the settings file holds "en" as its language; on failure the file is
        // printed.
        QVERIFY2(TestEnv::waitForState([&] {
            return QJsonDocument::fromJson(TestEnv::readFile(prefs)).object().value(QStringLiteral("language"))
                   == QJsonValue(QStringLiteral("en"));
        }), TestEnv::readFile(prefs).constData());

        // Choosing a key restarts the hotkey monitor.
        const int taps = journal().count(QStringLiteral("hotkey: event tap actif"));
        // The menu is opened again, and the language item must now name the new language.
        QVERIFY2(openMenu(atspi, where, QStringLiteral("Langue : Anglais"), items),
                 qPrintable(atspi.focusText() + QStringLiteral(" / ") + names(items).join(QStringLiteral(" | "))));
        for (const Node &item : items) {
            if (item.name == QStringLiteral("Alt droit (AltGr)"))
                QVERIFY(Atspi::press(item.object));
        }
        QVERIFY2(TestEnv::waitForState([&] { return journal().count(QStringLiteral("hotkey: event tap actif")) > taps; }),
                 qPrintable(journal()));

        // Quitting from the menu ends the process normally.
        for (const Node &item : items) {
            if (item.name == QStringLiteral("Quitter Ombry Voice"))
                QVERIFY(Atspi::press(item.object));
        }
        QVERIFY(finished(*app));
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
    }
};

OMBRY_TEST_GUI_MAIN(TestShell)
#include "tst_shell.moc"
