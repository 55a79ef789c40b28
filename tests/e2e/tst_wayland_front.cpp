#include "platform/Accessibility.h"
#include "platform/FrontmostApp.h"
#include "platform/WaylandDesktop.h"
#include "platform/WaylandToplevels.h"
#include "support/AtspiReader.h"
#include "support/TestEnv.h"
#include "support/WaylandWindows.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <csignal>

using namespace Qt::StringLiterals;

// The application in front of a Wayland desktop, from the compositor's list of
// windows: a native window named by its desktop entry, an Xwayland one by X11,
// and activated again after another one took the focus.
class TestWaylandFront : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!WaylandWindows::session())
            QSKIP("needs the Wayland desktop (scripts/session --wayland)");
        keyboard_ = std::make_unique<WaylandWindows::SeatKeyboard>();
        QVERIFY(keyboard_->ok());
        const QString applications = TestEnv::home() + u"/.local/share/applications"_s;
        QVERIFY(QDir().mkpath(applications));
        QVERIFY(TestEnv::writeFile(applications + u"/org.gnome.gedit.desktop"_s,
                                   "[Desktop Entry]\nType=Application\nName=Text Editor\nName[fr]=Éditeur de texte\n"
                                   "Icon=org.gnome.gedit\nExec=gedit %U\n"));
        QVERIFY(TestEnv::writeFile(applications + u"/xterm.desktop"_s,
                                   "[Desktop Entry]\nType=Application\nName=XTerm\nIcon=xterm-color\nExec=xterm\n"));
        FrontmostApp::reloadDesktopIndex();
    }
    void cleanupTestCase() { keyboard_.reset(); }

    void namesTheWindowInFront_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("x11");
        QTest::newRow("gedit sous Wayland") << u"env"_s << QStringList{u"GDK_BACKEND=wayland"_s, u"gedit"_s}
                                            << u"org.gnome.gedit"_s << u"Éditeur de texte"_s << false;
        QTest::newRow("xterm par Xwayland") << u"xterm"_s << QStringList{} << u"xterm"_s << u"XTerm"_s << true;
        QTest::newRow("sans entrée de bureau")
            << QStringLiteral(OMBRY_TEST_BIN_DIR "/wayland_client") << QStringList{u"org.ombry.inconnu"_s, u"show"_s}
            << u"org.ombry.inconnu"_s << u"org.ombry.inconnu"_s << false;
    }
    void namesTheWindowInFront()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, bundleId);
        QFETCH(QString, name);
        QFETCH(bool, x11);
        const WaylandWindows::Window window = WaylandWindows::start(program, arguments);
        std::optional<RunningApp> front;
        // Xwayland's window and the compositor's toplevel turn active in either
        // order: the compositor tells us over Wayland, Xwayland over X11.
        TestEnv::waitForState([&] {
            return (front = FrontmostApp::current()) && front->bundleId == bundleId && front->toplevel != 0
                   && (front->window != 0) == x11;
        });
        QVERIFY(front);
        QCOMPARE(front->bundleId, std::optional<QString>(bundleId));
        QCOMPARE(front->name, name);
        QVERIFY(front->toplevel != 0);
        QCOMPARE(front->window != 0, x11);
        if (x11)
            QVERIFY(front->pid > 0);
    }

    void activatesAgain()
    {
        const WaylandWindows::Window first = WaylandWindows::show(u"org.ombry.premier"_s);
        std::optional<RunningApp> target;
        QVERIFY(TestEnv::waitForState([&] { return (target = FrontmostApp::current()) && target->name == u"org.ombry.premier"_s; }));
        const WaylandWindows::Window second = WaylandWindows::show(u"org.ombry.second"_s);
        QVERIFY(TestEnv::waitForState([&] { return FrontmostApp::current()->name == u"org.ombry.second"_s; }));
        QVERIFY(FrontmostApp::activate(*target));
        QVERIFY(TestEnv::waitForState([&] { return FrontmostApp::current()->name == u"org.ombry.premier"_s; }));
    }

    // The application in front before we follow the bus is known at the first
    // question: the first dictation after start-up names it.
    void knowsTheWindowInFrontAtOnce()
    {
        const WaylandWindows::Window gedit =
            WaylandWindows::start(u"env"_s, {u"GDK_BACKEND=wayland"_s, u"gedit"_s, u"--new-window"_s});
        const qint64 pid = gedit->processId();
        // In front and accessible before we look: its frame is on the bus.
        std::optional<RunningApp> front;
        QVERIFY(TestEnv::waitForState([&] { return (front = FrontmostApp::current()) && front->bundleId == u"org.gnome.gedit"_s; }));
        QString title;
        QVERIFY2(TestEnv::waitForState([&] {
            const std::optional<WaylandToplevels::Toplevel> window = WaylandToplevels::active();
            title = window ? window->title : QString();
            return window && AtspiReader(window->title, pid).exists();
        }), qPrintable(title + u' ' + QString::number(pid)));
        Accessibility::followActiveWindow();
        const std::optional<Accessibility::ActiveApplication> app = Accessibility::activeApplication(2000);
        QVERIFY(app);
        QCOMPARE(app->pid, pid);
    }

    // Where the compositor lists no windows, the accessibility bus tells which
    // application is active, and its process names the desktop entry. A window
    // that goes without a deactivate event (its process killed) is forgotten:
    // nothing would receive the paste keys.
    void followsTheAccessibleWindow_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("gedit in front") << QString();
        QTest::newRow("a window without accessibility in front since") << u"other"_s;
        QTest::newRow("gedit gone without a deactivate event") << u"killed"_s;
    }
    void followsTheAccessibleWindow()
    {
        QFETCH(QString, then);
        Accessibility::followActiveWindow();
        const WaylandWindows::Window gedit =
            WaylandWindows::start(u"env"_s, {u"GDK_BACKEND=wayland"_s, u"gedit"_s, u"--new-window"_s});
        const qint64 pid = gedit->processId();
        const auto geditActive = [pid] {
            const std::optional<Accessibility::ActiveApplication> app = Accessibility::activeApplication();
            return app && app->pid == pid;
        };
        QVERIFY(TestEnv::waitForState(geditActive));
        const RunningApp app = FrontmostApp::forProcess(pid, Accessibility::activeApplication()->name);
        QCOMPARE(app.bundleId, std::optional<QString>(u"org.gnome.gedit"_s));
        QCOMPARE(app.name, u"Éditeur de texte"_s);
        QCOMPARE(app.wmInstance, u"gedit"_s);
        if (then.isEmpty())
            return;
        WaylandWindows::Window other;
        if (then == u"killed"_s) {
            QVERIFY(::kill(pid_t(pid), SIGKILL) == 0);
            QVERIFY(gedit->waitForFinished(-1));
        } else {
            other = WaylandWindows::show(u"org.ombry.autre"_s);
            QVERIFY(TestEnv::waitForState([&] { return !geditActive(); }));
        }
        QCOMPARE(Accessibility::activeApplication().has_value(), false);
    }

    // A window under an app_id of its own is known by the process sway names,
    // and by that executable's desktop entry.
    void knowsAnAppIdByItsProcess()
    {
        const QString entry = TestEnv::home() + u"/.local/share/applications/wayland_client.desktop"_s;
        QVERIFY(TestEnv::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Terminal d'essai\n"
                                          "Exec=wayland_client\nCategories=System;TerminalEmulator;\n"));
        FrontmostApp::reloadDesktopIndex();
        // The other cases know this program by its app_id alone.
        const auto forget = qScopeGuard([entry] {
            QFile::remove(entry);
            FrontmostApp::reloadDesktopIndex();
        });
        const WaylandWindows::Window window = WaylandWindows::start(
            QStringLiteral(OMBRY_TEST_BIN_DIR "/wayland_client"), {u"org.ombry.sansnom"_s, u"show"_s});
        std::optional<RunningApp> front;
        QVERIFY(TestEnv::waitForState(
            [&] { return (front = FrontmostApp::current()) && front->wmInstance == u"org.ombry.sansnom"_s; }));
        QCOMPARE(front->pid, window->processId());
        QCOMPARE(front->executable, u"wayland_client"_s);
        QCOMPARE(front->bundleId, std::optional<QString>(u"wayland_client"_s));
        QVERIFY(front->categories.contains(u"TerminalEmulator"_s));
    }
    // The compositor's own windows are never the paste's target: it is known by
    // its socket, however the session names that socket.
    void knowsTheCompositor_data()
    {
        QTest::addColumn<bool>("fullPath");
        QTest::newRow("socket named in the runtime folder") << false;
        QTest::newRow("socket given as a full path") << true;
    }
    void knowsTheCompositor()
    {
        QFETCH(bool, fullPath);
        // Sway names its own process in its control socket: sway-ipc.<uid>.<pid>.sock.
        const QStringList parts = QFileInfo(qEnvironmentVariable("SWAYSOCK")).fileName().split(u'.');
        QVERIFY2(parts.size() == 4, qPrintable(qEnvironmentVariable("SWAYSOCK")));
        const qint64 sway = parts.at(2).toLongLong();
        const QByteArray name = qgetenv("WAYLAND_DISPLAY");
        const auto restore = qScopeGuard([name] { qputenv("WAYLAND_DISPLAY", name); });
        if (fullPath)
            qputenv("WAYLAND_DISPLAY", qgetenv("XDG_RUNTIME_DIR") + '/' + name);
        QCOMPARE(WaylandDesktop::compositorPid(), std::optional<qint64>(sway));
    }

private:
    std::unique_ptr<WaylandWindows::SeatKeyboard> keyboard_;
};

OMBRY_TEST_GUI_MAIN(TestWaylandFront)
#include "tst_wayland_front.moc"
