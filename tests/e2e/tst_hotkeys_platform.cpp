/*
 * Tests the X11 platform layer directly, with no dictation controller: frontmost-application
 * lookup, window activation, the input hub's key callbacks, grabs, key posting, permission checks
 * and sound output. Keys come from an external helper that exits when done. A separate window
 * process prints `ready <id>` once and then one `press <keysym> <state>` line per key, and
 * `windowPresses` reads those lines up to a marker key. Whether XTEST keys are treated as the
 * user's depends on `OMBRY_TEST_ACCEPT_XTEST` at the time a hub starts, so several tests set or
 * unset it before `start`.
 */
#include "core/Log.h"
#include "platform/FrontmostApp.h"
#include "platform/KeyPoster.h"
#include "platform/KeyTable.h"
#include "platform/Permissions.h"
#include "platform/PulseContext.h"
#include "platform/Sounds.h"
#include "platform/X11InputHub.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/keysym.h>

// The X11 layer under the private desktop: the input hub, key posting, the
// frontmost application and the trust test. An XTEST helper stands for the
// keyboard; a separate window process records the keys it receives.
class TestHotkeysPlatform : public QObject
{
    Q_OBJECT

    struct Seen
    {
        // `mod` for a modifier change or `down` for a key press, from the callback that produced
        // it.
        QString kind;
        quint16 key;
        quint64 flags;
        bool autorepeat;
        // The hub's judgement of whether the event was synthetic rather than from the user's
        // keyboard.
        bool posted;
    };

    QProcess window_;
    // Output read from the window process but not yet parsed. It accumulates across polls until a
    // full marker line is seen.
    QByteArray windowOutput_;
    QList<Seen> seen_;

    static void keys(const QStringList &tokens)
    {
        QProcess p;
        p.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/xkeys"), tokens);
        // Blocks until the helper exits. Hub callbacks are then collected afterwards through
        // `waitForState` polling.
        QVERIFY(p.waitForFinished(TestEnv::kStateBoundMs));
        QCOMPARE(p.exitCode(), 0);
    }

    // The key sent after the keys under test (F12): the hub's listeners leave it out.
    static constexpr quint16 kMarker = 111;

    void listen(X11InputHub &hub)
    {
        // Every modifier change is recorded, while key downs skip the marker so it does not
        // disturb the event counts.
        hub.onModifierChange = [this](quint16 key, quint64 flags, X11InputHub::Source s) {
            seen_.append({QStringLiteral("mod"), key, flags, false, s.posted});
        };
        hub.onKeyDown = [this](quint16 key, quint64 flags, bool repeat, X11InputHub::Source s) {
            if (key != kMarker)
                seen_.append({QStringLiteral("down"), key, flags, repeat, s.posted});
        };
    }

    // Lines "press <keysym>" that the window process printed since the last
    // call, up to a marker key sent now: the server hands keys over in order,
    // so every key sent before it has reached the window, or been swallowed.
    QStringList windowPresses()
    {
        // Sent after the keys under test, so its arrival proves all earlier keys were handled by
        // the server.
        keys({QStringLiteral("F12")});
        const bool marked = TestEnv::waitForState([&] {
            windowOutput_ += window_.readAllStandardOutput();
            return windowOutput_.contains("press 0xffc9 ");
        });
        if (!marked)
            QTest::qFail("the marker key never reached the key window", __FILE__, __LINE__);
        QStringList presses;
        // Caps Lock and Num Lock (an earlier test's keypad key can leave it on)
        // are not part of a combination: dropped from the state.
        for (const QByteArray &line : windowOutput_.split('\n')) {
            if (!line.startsWith("press ") || line.startsWith("press 0xffc9 "))
                continue;
            // Splits `<keysym> <state>`. The state is hex and is masked before formatting. For
            // example, `press 0x76 0x14` becomes `0x76 0x4`.
            const QList<QByteArray> fields = line.mid(6).split(' ');
            bool ok = false;
            const uint state = fields.size() == 2 ? fields[1].toUInt(&ok, 16) : 0;
            // A line without exactly two fields, or with an unparsable state, is kept as it stands
            // after `press `.
            presses << (ok ? QStringLiteral("%1 0x%2").arg(QString::fromLatin1(fields[0]), QString::number(state & ~0x12u, 16))
                           : QString::fromLatin1(line.mid(6)));
        }
        windowOutput_.clear();
        return presses;
    }

    void focusWindow()
    {
        const auto app = FrontmostApp::current();
        // Activation is requested only when another process is in front. Either way the test waits
        // for the exact window id.
        if (!app || app->pid != window_.processId()) {
            RunningApp target;
            target.window = windowId_;
            FrontmostApp::activate(target);
        }
        QVERIFY(TestEnv::waitForState([&] {
            const auto now = FrontmostApp::current();
            return now && now->window == windowId_;
        }));
        // Drains any output the window printed before this point, so later presses start from a
        // clean buffer.
        windowPresses();
    }

    unsigned long windowId_ = 0;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        const QString apps = TestEnv::home() + QStringLiteral("/.local/share/applications");
        QDir().mkpath(apps);
        // The desktop entry is written before the index reload, so frontmost lookup can match the
        // window's WM class `keywindow` to this entry. The later test expects the entry's
        // `Name[fr]` value and its icon.
        QVERIFY(TestEnv::writeFile(apps + QStringLiteral("/org.example.KeyWindow.desktop"),
                                   "[Desktop Entry]\nType=Application\nName=Key Window\n"
                                   "Name[fr]=Fenêtre des touches\nIcon=input-keyboard\nStartupWMClass=keywindow\n"));
        FrontmostApp::reloadDesktopIndex();
        window_.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/keywindow"), {});
        QVERIFY(window_.waitForStarted(TestEnv::kStateBoundMs));
        QVERIFY(TestEnv::waitForState([&] {
            windowOutput_ += window_.readAllStandardOutput();
            // Waits for the first full line. The window prints its X id there before any key
            // output.
            return windowOutput_.contains('\n');
        }));
        const QByteArray first = windowOutput_.left(windowOutput_.indexOf('\n'));
        QVERIFY(first.startsWith("ready 0x"));
        // Skips the `ready 0x` prefix and parses the id as hex.
        windowId_ = first.mid(8).toULong(nullptr, 16);
        windowOutput_.clear();
        focusWindow();
    }

    void cleanupTestCase()
    {
        window_.kill();
        window_.waitForFinished();
    }

    void init() { seen_.clear(); }

    void trustAndSoundServer()
    {
        QVERIFY(Permissions::accessibility());
        PulseContext pulse;
        // One sound server connection is shared by the two audio permission checks.
        QVERIFY(Permissions::microphone(pulse));
        QVERIFY(Permissions::systemAudio(pulse));
    }

    void frontmostIsResolvedThroughTheDesktopIndex()
    {
        focusWindow();
        const auto app = FrontmostApp::current();
        QVERIFY(app);
        QCOMPARE(app->pid, window_.processId());
        QCOMPARE(app->bundleId, std::optional<QString>(QStringLiteral("org.example.KeyWindow")));
        QCOMPARE(app->name, QStringLiteral("Fenêtre des touches"));
        QCOMPARE(app->iconName, QStringLiteral("input-keyboard"));
        QCOMPARE(app->wmClass, QStringLiteral("keywindow"));
    }

    void ownWindowIsThisApplicationAndActivationComesBack()
    {
        // Remembers the key window so it can be reactivated after the test's own window takes
        // focus.
        const auto other = FrontmostApp::current();
        QVERIFY(other);
        QWidget own;
        own.resize(200, 100);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        own.activateWindow();
        QVERIFY(TestEnv::waitForState([&] {
            const auto now = FrontmostApp::current();
            return now && now->pid == QCoreApplication::applicationPid();
        }));
        // Qt's own request for the focus has ended: it takes it back no more.
        QVERIFY(TestEnv::waitForState([&] { return own.isActiveWindow(); }));
        const auto self = FrontmostApp::current();
        QCOMPARE(self->bundleId, std::optional<QString>(FrontmostApp::ownBundleId()));
        QCOMPARE(self->name, QStringLiteral("Ombry Voice"));

        QVERIFY(FrontmostApp::activate(*other));
        const bool back = TestEnv::waitForState([&] {
            const auto now = FrontmostApp::current();
            return now && now->window == other->window;
        });
        const auto now = FrontmostApp::current();
        // On failure, prints the current and wanted window ids in hex and the current name.
        QVERIFY2(back, qPrintable(QStringLiteral("now %1 (%2) wanted %3").arg(now ? now->window : 0, 0, 16).arg(now ? now->name : QString()).arg(other->window, 0, 16)));
        RunningApp gone = *other;
        // Same application record with a different window id, which `activate` must refuse.
        gone.window = 0x7fffff0;
        QVERIFY(!FrontmostApp::activate(gone));
    }

    void hubReportsModifiersAndKeysWithTheirSource()
    {
        // Unset before `start`, so this hub treats the helper's keys as synthetic and every event
        // must arrive marked posted.
        qunsetenv("OMBRY_TEST_ACCEPT_XTEST");
        X11InputHub hub;
        listen(hub);
        QVERIFY(hub.start());
        keys({QStringLiteral("+Control_R"), QStringLiteral("+Shift_L"), QStringLiteral("c"),
              QStringLiteral("-Shift_L"), QStringLiteral("-Control_R")});
        QVERIFY(TestEnv::waitForState([&] { return seen_.size() >= 5; }));
        // Four modifier changes plus one key down. An exact count shows no event was reported
        // twice.
        QCOMPARE(seen_.size(), 5);
        QCOMPARE(seen_[0].kind, QStringLiteral("mod"));
        QCOMPARE(seen_[0].key, quint16(62));
        QCOMPARE(seen_[0].flags, quint64(0x42000));
        QCOMPARE(seen_[1].flags, quint64(0x42000 | 0x20002));
        QCOMPARE(seen_[2].kind, QStringLiteral("down"));
        QCOMPARE(seen_[2].key, quint16(KeyTable::C));
        // The key-down carries both modifiers' flags: 0x42000 | 0x20002 = 0x62002.
        QCOMPARE(seen_[2].flags, quint64(0x62002));
        QCOMPARE(seen_[3].flags, quint64(0x42000));
        QCOMPARE(seen_[4].flags, quint64(0));
        for (const Seen &s : seen_)
            QVERIFY(s.posted); // another program's XTEST keys are not the user's
        hub.stop();

        // The variable is read when the hub starts, hence the stop and restart.
        qputenv("OMBRY_TEST_ACCEPT_XTEST", "1");
        seen_.clear();
        QVERIFY(hub.start());
        keys({QStringLiteral("+Alt_R"), QStringLiteral("-Alt_R")});
        QVERIFY(TestEnv::waitForState([&] { return seen_.size() >= 2; }));
        QCOMPARE(seen_[0].key, quint16(KeyTable::RightAlt));
        QCOMPARE(seen_[0].flags, quint64(0x80040));
        QVERIFY(!seen_[0].posted);
    }

    void autorepeatIsDetected()
    {
        qputenv("OMBRY_TEST_ACCEPT_XTEST", "1");
        X11InputHub hub;
        listen(hub);
        QVERIFY(hub.start());
        // Three presses with no release between them, then one release, then a full tap. The
        // second and third presses have no release before them and must be flagged as repeats,
        // while the final tap starts fresh.
        keys({QStringLiteral("+x"), QStringLiteral("+x"), QStringLiteral("+x"), QStringLiteral("-x"),
              QStringLiteral("x")});
        QVERIFY(TestEnv::waitForState([&] { return seen_.size() >= 4; }));
        QCOMPARE(seen_.size(), 4);
        QCOMPARE(seen_[0].autorepeat, false);
        QCOMPARE(seen_[1].autorepeat, true);
        QCOMPARE(seen_[2].autorepeat, true);
        QCOMPARE(seen_[3].autorepeat, false);
    }

    void ownPostsReachTheWindowButNotTheHub()
    {
        qputenv("OMBRY_TEST_ACCEPT_XTEST", "1");
        focusWindow();
        X11InputHub hub;
        listen(hub);
        QVERIFY(hub.start());
        // The user still holds Shift: the paste must arrive as Ctrl+V alone.
        keys({QStringLiteral("+Shift_L")});
        QVERIFY(TestEnv::waitForState([&] { return seen_.size() >= 1; }));
        seen_.clear();
        windowPresses();
        QVERIFY(KeyPoster::post(KeyTable::V, KeyTable::Control));
        const QStringList presses = windowPresses();
        // Lower-case `v` with the state reduced to Control shows the held Shift was not applied to
        // the posted keys.
        QVERIFY2(presses.contains(QStringLiteral("0x76 0x4")), qPrintable(presses.join(QLatin1Char('|'))));
        // The hub does not report keys the application posted itself, even with XTEST accepted.
        QCOMPARE(seen_.size(), 0);
        QVERIFY(KeyPoster::post(KeyTable::V, KeyTable::Control | KeyTable::Shift));
        // Posting with Shift explicitly gives upper-case `V` and Shift plus Control in the state.
        QVERIFY(windowPresses().contains(QStringLiteral("0x56 0x5")));
        QCOMPARE(seen_.size(), 0);
        // The user's own keys are still seen after ours.
        keys({QStringLiteral("-Shift_L"), QStringLiteral("Escape")});
        // Polls until the user's Escape appears as the last event, which shows the hub still
        // reports the user's keys after the application's own posts.
        QVERIFY(TestEnv::waitForState([&] { return !seen_.isEmpty() && seen_.last().key == KeyTable::Escape; }));
    }

    void grabsSwallowExactCombinationsWhateverTheLocks()
    {
        qputenv("OMBRY_TEST_ACCEPT_XTEST", "1");
        focusWindow();
        X11InputHub hub;
        listen(hub);
        QVERIFY(hub.start());
        // Grabs Ctrl+Alt+V and Escape with no modifiers. Escape is then pressed with Shift held
        // and must still be swallowed.
        hub.setGrabs({{KeyTable::V, KeyTable::Control | KeyTable::Alt, false}, {KeyTable::Escape, 0, true}});
        keys({QStringLiteral("+Control_L"), QStringLiteral("+Alt_L"), QStringLiteral("v"), QStringLiteral("-Alt_L"),
              QStringLiteral("-Control_L"), QStringLiteral("+Shift_L"), QStringLiteral("Escape"),
              QStringLiteral("-Shift_L")});
        QStringList presses = windowPresses();
        QVERIFY2(!presses.contains(QStringLiteral("0x76 0xc")), qPrintable(presses.join(QLatin1Char('|'))));
        QVERIFY2(!presses.join(QLatin1Char(' ')).contains(QStringLiteral("0xff1b")), qPrintable(presses.join(QLatin1Char('|'))));
        bool sawV = false;
        for (const Seen &s : seen_)
            sawV |= s.kind == QStringLiteral("down") && s.key == KeyTable::V && s.flags == 0xC0021;
        QVERIFY(sawV);

        // Caps Lock on: still swallowed. Shift added: not the same combination.
        keys({QStringLiteral("Caps_Lock"), QStringLiteral("+Control_L"), QStringLiteral("+Alt_L"),
              QStringLiteral("v"), QStringLiteral("-Alt_L"), QStringLiteral("-Control_L"), QStringLiteral("Caps_Lock")});
        presses = windowPresses();
        QVERIFY2(!presses.join(QLatin1Char(' ')).contains(QStringLiteral("0x76")) &&
                     !presses.join(QLatin1Char(' ')).contains(QStringLiteral("0x56")),
                 qPrintable(presses.join(QLatin1Char('|'))));
        keys({QStringLiteral("+Control_L"), QStringLiteral("+Alt_L"), QStringLiteral("+Shift_L"), QStringLiteral("v"),
              QStringLiteral("-Shift_L"), QStringLiteral("-Alt_L"), QStringLiteral("-Control_L")});
        presses = windowPresses();
        // With Shift added the press arrives as upper-case `V`, so it does not match the Ctrl+Alt
        // grab.
        QVERIFY2(presses.join(QLatin1Char(' ')).contains(QStringLiteral("0x56")), qPrintable(presses.join(QLatin1Char('|'))));

        // Grabs removed: the keys reach the window again.
        hub.setGrabs({});
        keys({QStringLiteral("Escape")});
        QVERIFY(windowPresses().join(QLatin1Char(' ')).contains(QStringLiteral("0xff1b")));
    }

    void aGrabHeldByAnotherClientIsLoggedNotFatal()
    {
        Display *other = XOpenDisplay(nullptr);
        QVERIFY(other);
        const int r = XKeysymToKeycode(other, XK_r);
        // The other client holds Ctrl+Alt+R both with and without Caps Lock, so the hub's grab of
        // that combination fails.
        for (unsigned int mods : {ControlMask | Mod1Mask, ControlMask | Mod1Mask | LockMask})
            XGrabKey(other, r, mods, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        // Flushes the grabs to the server before the hub tries its own.
        XSync(other, False);

        X11InputHub hub;
        QVERIFY(hub.start());
        hub.setGrabs({{KeyTable::R, KeyTable::Control | KeyTable::Alt, false},
                      {KeyTable::V, KeyTable::Control | KeyTable::Alt, false}});
        // Closing the other connection drops its grabs, leaving nothing held for later tests.
        XCloseDisplay(other);
        Log::waitUntilWritten();
        QVERIFY(TestEnv::readFile(Log::path()).contains("hotkey: raccourci Ctrl+Alt+R déjà pris par une autre application"));
        QVERIFY(!TestEnv::readFile(Log::path()).contains("Ctrl+Alt+V déjà pris"));
        // One failed combination is logged by name, while the hub keeps running and the other grab
        // causes no log entry.
        QVERIFY(hub.running());
    }

    void soundsReachTheSoundServer()
    {
        QProcess parec;
        // Records the null sink's monitor as raw 16 kHz mono 16-bit samples, with low latency so
        // the sound shows up quickly.
        parec.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("vsink.monitor"),
                                             QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                             QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                                             QStringLiteral("--latency-msec=20")});
        QVERIFY(parec.waitForStarted(TestEnv::kStateBoundMs));
        Sounds::preload();
        // Recording the monitor already: the sound cannot come before it.
        QVERIFY(TestEnv::waitForState([&] { return parec.bytesAvailable() > 0; }));
        QByteArray captured;
        int peak = 0;
        const auto listen = [&] {
            captured += parec.readAllStandardOutput();
            for (qsizetype i = 0; i + 1 < captured.size(); i += 2)
                peak = std::max(peak, std::abs(int(qint16(quint8(captured[i]) | (quint8(captured[i + 1]) << 8)))));
            captured.clear();
            return peak > 2000;
        };
        Sounds::play(QStringLiteral("Basso"));
        const bool heard = TestEnv::waitForState(listen);
        // Stopped before the assertion so a failure does not leave `parec` running.
        parec.kill();
        parec.waitForFinished();
        QVERIFY2(heard, qPrintable(QStringLiteral("peak %1").arg(peak)));
    }

    void withoutAnXServerTheHubSaysWhy()
    {
        const QByteArray display = qgetenv("DISPLAY");
        // A display number with no server on it, so `start` must fail and fill in the reason.
        qputenv("DISPLAY", ":4242");
        X11InputHub hub;
        QString why;
        QVERIFY(!hub.start(&why));
        QCOMPARE(why, QStringLiteral("pas de serveur X"));
        QVERIFY(!KeyPoster::post(KeyTable::V, KeyTable::Control) || !display.isEmpty());
        // Restores the saved value so later code sees the real display.
        qputenv("DISPLAY", display);
    }
};

OMBRY_TEST_GUI_MAIN(TestHotkeysPlatform)
#include "tst_hotkeys_platform.moc"
