/*
 * Checks the hotkey monitor's decisions by feeding it key edges, key downs, modifier changes and
 * named actions, then comparing the names of the callbacks it fired. Each test gets a fresh
 * monitor from init, built on the shared settings with fixed values, a clock that reads now_, and
 * callbacks that append their name to calls_. Tests move now_ forward to space presses in time,
 * and drain queued events before comparing, since some callbacks arrive later through the event
 * loop. Copy-series outcomes are read only after decided() has let the monitor's real 0.4 s timer
 * run out. Log lines are read back from the log file after it is flushed.
 */
#include "dictation/HotkeyMonitor.h"
#include "model/AppSettings.h"
#include "core/Log.h"
#include "platform/KeyTable.h"
#include "support/TestEnv.h"

#include <QSignalSpy>
#include <QTimer>

#include <memory>

// The keyboard front end's decisions, driven with events as the input hub
// delivers them.
using namespace Qt::StringLiterals;

class TestHotkeyMonitor : public QObject
{
    Q_OBJECT

    std::unique_ptr<HotkeyMonitor> m_;
    // Names of the fired callbacks in firing order; init clears it so each row starts empty.
    QStringList calls_;
    // Read live by the monitor's clock, so adding a gap between two calls places the second press
    // that many milliseconds later.
    qint64 now_ = 50000;

    // Waits for a timer due after the monitor's 0.4 s copy decision: timers
    // fire in the order they are due, so the decision has been made by then.
    bool decided()
    {
        // Held by a shared pointer so the timer's lambda never points at a stack variable, even if
        // the wait gives up before the timer fires.
        auto past = std::make_shared<bool>(false);
        // 600 ms leaves room past the 0.4 s decision; a precise timer keeps it from firing early
        // under coarse rounding.
        QTimer::singleShot(600, Qt::PreciseTimer, this, [past] { *past = true; });
        return TestEnv::waitForState([past] { return *past; });
    }

    // Every check on the log goes through here, so it sees the lines written by the calls just
    // made.
    static QByteArray log()
    {
        // Without this wait the last lines may not be on disk yet, and contains() or size() would
        // miss them.
        Log::waitUntilWritten();
        return TestEnv::readFile(Log::path());
    }

private Q_SLOTS:
    // Tests change the shared settings, so the values each test relies on are set again before
    // every one.
    void init()
    {
        AppSettings *s = TestEnv::settings();
        s->setKey(DictationKey::RightControl);
        s->setCorrectionShortcut(true);
        s->setCorrectionDoubleCopy(true);
        s->setCorrectionKeyCode(8);
        s->setCorrectionModifiers(0xC0000);
        calls_.clear();
        // The monitor keeps the settings pointer, so a test that changes a setting later needs no
        // new monitor.
        m_ = std::make_unique<HotkeyMonitor>(s);
        // Replaces wall time for the monitor's gaps; only decided() still depends on a real timer.
        m_->clock = [this] { return now_; };
        // Each callback captures a string literal, whose pointer stays valid for the whole run.
        const auto record = [this](const char *name) { return [this, name] { calls_ << QString::fromLatin1(name); }; };
        m_->onPress = record("press");
        m_->onRelease = record("release");
        m_->onCorrect = record("correct");
        m_->onDoubleCopy = record("double");
        m_->onTripleCopy = record("triple");
        m_->onSpeak = record("speak");
        m_->onCancel = record("cancel");
        m_->onPasteLast = record("pasteLast");
        m_->onChord = record("chord");
        m_->onTranslate = record("translate");
    }

    // A repeated start gives one press, an end without a start gives nothing, toggling gives a
    // press and a release, cancelling needs a dictation under way, and an unknown name is refused.
    void actions_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("dictating");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("known");
        QTest::newRow("maintien") << QStringList{u"dictee-debut"_s, u"dictee-fin"_s} << false
                                  << QStringList{u"press"_s, u"release"_s} << true;
        QTest::newRow("début répété (touche qui se répète)")
            << QStringList{u"dictee-debut"_s, u"dictee-debut"_s, u"dictee-fin"_s} << false
            << QStringList{u"press"_s, u"release"_s} << true;
        QTest::newRow("fin sans début") << QStringList{u"dictee-fin"_s} << false << QStringList{} << true;
        QTest::newRow("basculer est une frappe") << QStringList{u"dictee-basculer"_s} << false
                                                 << QStringList{u"press"_s, u"release"_s} << true;
        QTest::newRow("annuler pendant la dictée") << QStringList{u"annuler"_s} << true << QStringList{u"cancel"_s} << true;
        QTest::newRow("annuler hors dictée") << QStringList{u"annuler"_s} << false << QStringList{} << true;
        QTest::newRow("corriger") << QStringList{u"corriger"_s} << false << QStringList{u"correct"_s} << true;
        QTest::newRow("traduire") << QStringList{u"traduire"_s} << false << QStringList{u"translate"_s} << true;
        QTest::newRow("lire") << QStringList{u"lire"_s} << false << QStringList{u"speak"_s} << true;
        QTest::newRow("recoller") << QStringList{u"recoller"_s} << false << QStringList{u"pasteLast"_s} << true;
        QTest::newRow("inconnue") << QStringList{u"dictee"_s} << true << QStringList{} << false;
    }

    // perform() returns whether the action name is known, checked for each action of the row; the
    // callbacks are compared only after the queue is drained.
    void actions()
    {
        QFETCH(QStringList, actions);
        QFETCH(bool, dictating);
        QFETCH(QStringList, calls);
        QFETCH(bool, known);
        m_->setDictating(dictating);
        for (const QString &action : actions)
            QCOMPARE(m_->perform(action), known);
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(calls_, calls);
    }

    // Through the compositor's bindings the key counts as watched once one of
    // the dictation's actions came; the others say nothing about that key.
    void actionsRouteWatchesOnceABindingRuns_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("watched");
        QTest::newRow("release") << u"dictee-fin"_s << true;
        QTest::newRow("toggle") << u"dictee-basculer"_s << true;
        QTest::newRow("read aloud") << u"lire"_s << false;
    }

    // With the action route, the watch flag starts false and turns true, with exactly one signal,
    // only for the dictation's own actions.
    void actionsRouteWatchesOnceABindingRuns()
    {
        QFETCH(QString, action);
        QFETCH(bool, watched);
        m_->setRoute(SessionRoutes::Keys::Actions);
        QSignalSpy changed(m_.get(), &HotkeyMonitor::keyWatchChanged);
        QVERIFY(!m_->keyWatched());
        QVERIFY(m_->perform(action));
        QCOMPARE(m_->keyWatched(), watched);
        QCOMPARE(changed.size(), watched ? 1 : 0);
    }

    // An empty trigger means no trigger is proposed for that id; the dictation id has none in all
    // three rows.
    void portalTriggers_data()
    {
        QTest::addColumn<int>("dictationKey");
        QTest::addColumn<bool>("doubleCopy");
        QTest::addColumn<QStringList>("triggers"); // dictee, annuler, corriger, traduire, lire, recoller
        QTest::newRow("Ctrl droit, jamais proposé seul, double copie")
            << int(DictationKey::RightControl) << true
            << QStringList{{}, {}, {}, {}, u"CTRL+ALT+r"_s, u"CTRL+ALT+v"_s};
        QTest::newRow("AltGr, raccourci de correction")
            << int(DictationKey::RightAlt) << false
            << QStringList{{}, {}, u"CTRL+ALT+c"_s, {}, u"CTRL+ALT+r"_s, u"CTRL+ALT+v"_s};
        // As the row name says, Fn has no name, so it can give no trigger either.
        QTest::newRow("Fn n'a pas de nom") << int(DictationKey::Fn) << true
                                           << QStringList{{}, {}, {}, {}, u"CTRL+ALT+r"_s, u"CTRL+ALT+v"_s};
    }

    // The ids come in a fixed order, so both lists are compared whole, position by position.
    void portalTriggers()
    {
        QFETCH(int, dictationKey);
        QFETCH(bool, doubleCopy);
        QFETCH(QStringList, triggers);
        TestEnv::settings()->setKey(DictationKey(dictationKey));
        TestEnv::settings()->setCorrectionDoubleCopy(doubleCopy);
        QStringList ids, got;
        // The settings are changed before this call, so the list reflects the row's key and copy
        // mode.
        for (const PortalShortcuts::Shortcut &s : m_->portalShortcuts()) {
            ids << s.id;
            got << s.trigger;
        }
        QCOMPARE(ids, (QStringList{u"dictee"_s, u"annuler"_s, u"corriger"_s, u"traduire"_s, u"lire"_s, u"recoller"_s}));
        QCOMPARE(got, triggers);
    }

    // Only edges count: a modifier joining while the key is held is not a new press, and an up
    // with no down before it is ignored.
    void oneEdgeEachWayWhateverOtherModifiersDo()
    {
        m_->handle(62, 0x42000, 0, 3);
        m_->handle(62, 0x42000 | 0x20002, 0, 3); // Shift joins: same down state
        m_->handle(62, 0x42000, 0, 3);
        m_->handle(62, 0, 0, 3);
        m_->handle(62, 0, 0, 3); // an up without a down
        QCOMPARE(calls_, (QStringList{QStringLiteral("press"), QStringLiteral("release")}));
    }

    // Each line gives the key name, pressed or released, the flags in hex, the source and the last
    // argument as the state.
    void logLineForm()
    {
        m_->handle(62, 0x42000, 0, 12);
        m_->handle(62, 0x0, 0, 12);
        // An event marked as posted by another program is logged with the XTEST source.
        m_->handle(62, 0x42000, HotkeyMonitor::PostedByAnotherProgram, 5);
        const QByteArray text = log();
        QVERIFY(text.contains("Z touche: rightControl enfoncée (0x42000, source clavier, état 12)\n"));
        QVERIFY(text.contains("Z touche: rightControl relâchée (0x0, source clavier, état 12)\n"));
        QVERIFY(text.contains("Z touche: rightControl enfoncée (0x42000, source XTEST, état 5)\n"));
    }

    // Posted events are logged but fire nothing; a foreign pid shows in the log as "source pid",
    // while the test's own pid acts like the keyboard.
    void postedKeysAreLoggedAndIgnored()
    {
        m_->handle(62, 0x42000, HotkeyMonitor::PostedByAnotherProgram, 5);
        m_->handle(62, 0x42000, 4242, 0);
        QVERIFY(calls_.isEmpty());
        QVERIFY(log().contains("source pid 4242, état 0)"));
        m_->handle(62, 0x42000, QCoreApplication::applicationPid(), 0); // our own process counts
        QCOMPARE(calls_, QStringList{QStringLiteral("press")});
    }

    // After the chosen key changes, other keys and the former key neither fire nor write to the
    // log, as the unchanged log size shows.
    void otherKeysAreNotTheDictationKey()
    {
        TestEnv::settings()->setKey(DictationKey::RightAlt);
        const qsizetype before = log().size();
        m_->handle(55, 0x100008, 0, 1);  // left Command
        m_->handle(59, 0x40001, 0, 1);   // left Control
        m_->handle(62, 0x42000, 0, 1);   // right Control is not the chosen key now
        QVERIFY(calls_.isEmpty());
        QCOMPARE(log().size(), before);
        m_->handle(61, 0x80040, 0, 1);
        QCOMPARE(calls_, QStringList{QStringLiteral("press")});
    }

    // The press before restart() is forgotten, so an up and a new down afterwards give a second
    // press rather than none.
    void restartForgetsTheHeldKey()
    {
        // Without an X server: unit tests must not grab keys on a shared desktop.
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        m_->handle(62, 0x42000, 0, 1);
        m_->restart();
        // DISPLAY is put back at once so later tests see the environment they started with.
        qputenv("DISPLAY", display);
        QVERIFY(!m_->active());
        QVERIFY(log().contains("hotkey: event tap refusé (pas de serveur X), touches globales indisponibles"));
        m_->handle(62, 0, 0, 1);
        m_->handle(62, 0x42000, 0, 1);
        QCOMPARE(calls_, (QStringList{QStringLiteral("press"), QStringLiteral("press")}));
    }

    // liveFlags() follows each modifier change at once, while the press it implies comes only
    // through the event loop.
    void modifierChangesUpdateLiveFlagsAtOnce()
    {
        m_->modifierChange(56, 0x20002, 0, 1);
        QCOMPARE(HotkeyMonitor::liveFlags(), quint64(0x20002));
        m_->modifierChange(62, 0x62002, 0, 1);
        QCOMPARE(HotkeyMonitor::liveFlags(), quint64(0x62002));
        QVERIFY(calls_.isEmpty()); // handle() is queued
        QVERIFY(TestEnv::waitForState([&] { return calls_ == QStringList{QStringLiteral("press")}; }));
        // Releasing both modifiers brings the live flags back to zero.
        m_->modifierChange(62, 0x20002, 0, 1);
        m_->modifierChange(56, 0, 0, 1);
        QCOMPARE(HotkeyMonitor::liveFlags(), quint64(0));
    }

    // swallowed is keyDown()'s result, which keeps the key from the application; call is the
    // single callback expected after draining.
    void keyDowns_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<qulonglong>("flags");
        QTest::addColumn<bool>("autorepeat");
        QTest::addColumn<bool>("dictating");
        QTest::addColumn<bool>("recorderListens");
        QTest::addColumn<bool>("swallowed");
        QTest::addColumn<QString>("call");

        // The extra low bits beside the Control and Alt bits do not stop the shortcut from
        // matching.
        const qulonglong ctrlAlt = 0xC0000 | 0x21;
        QTest::newRow("Ctrl+Alt+V") << 9 << ctrlAlt << false << false << false << true << "pasteLast";
        // A held shortcut is still swallowed, so the repeats stay away from the application, but
        // it fires nothing again.
        QTest::newRow("Ctrl+Alt+V held") << 9 << ctrlAlt << true << false << false << true << "";
        QTest::newRow("Ctrl+Alt+Shift+V is another shortcut") << 9 << (ctrlAlt | 0x20002) << false << false << false
                                                             << false << "";
        QTest::newRow("Ctrl+Alt+R") << 15 << ctrlAlt << false << false << false << true << "speak";
        QTest::newRow("Super+Ctrl+Alt+R") << 15 << (ctrlAlt | 0x100008) << false << false << false << false << "";
        // While the recorder listens the fixed shortcuts pass through untouched; Escape with Shift
        // still cancels even then.
        QTest::newRow("Ctrl+Alt+V while the recorder listens") << 9 << ctrlAlt << false << false << true << false << "";
        QTest::newRow("Escape while recording") << 53 << 0ull << false << true << false << true << "cancel";
        QTest::newRow("Shift+Escape while recording") << 53 << 0x20002ull << false << true << true << true << "cancel";
        QTest::newRow("Escape while idle") << 53 << 0ull << false << false << false << false << "";
        // In double-copy mode the correction combination is not taken and passes on.
        QTest::newRow("Ctrl+Alt+C in double-copy mode") << 8 << ctrlAlt << false << false << false << false << "";
        QTest::newRow("a letter") << 0 << 0ull << false << false << false << false << "";
    }

    // setRecording() stands for the recorder listening, separate from setDictating().
    void keyDowns()
    {
        QFETCH(int, key);
        QFETCH(qulonglong, flags);
        QFETCH(bool, autorepeat);
        QFETCH(bool, dictating);
        QFETCH(bool, recorderListens);
        QFETCH(bool, swallowed);
        QFETCH(QString, call);
        m_->setDictating(dictating);
        m_->setRecording(recorderListens);
        QCOMPARE(m_->keyDown(quint16(key), flags, autorepeat, 0), swallowed);
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(calls_, call.isEmpty() ? QStringList() : QStringList{call});
    }

    // With double copy off, the correction shortcut and its repeats are swallowed, and two plain
    // copies 100 ms apart make no series; only one correct fires.
    void correctionShortcutMode()
    {
        TestEnv::settings()->setCorrectionDoubleCopy(false);
        QVERIFY(m_->keyDown(8, 0xC0000, false, 0));
        QVERIFY(m_->keyDown(8, 0xC0000, true, 0));
        QVERIFY(!m_->keyDown(8, 0x40000, false, 0)); // a plain copy
        now_ += 100;
        QVERIFY(!m_->keyDown(8, 0x40000, false, 0)); // no series in this mode
        QVERIFY(decided());
        QCOMPARE(calls_, QStringList{QStringLiteral("correct")});

        // With the correction shortcut off, its keys pass, while the fixed V shortcut is still
        // swallowed.
        TestEnv::settings()->setCorrectionShortcut(false);
        QVERIFY(!m_->keyDown(8, 0xC0000, false, 0));
        QVERIFY(m_->keyDown(9, 0xC0000, false, 0)); // the fixed shortcuts still work
    }

    // Idle wants V and R; a dictation puts Escape first; with double copy off the correction grab
    // follows.
    void grabsFollowSettingsAndStates()
    {
        using G = X11InputHub::Grab;
        const G v{KeyTable::V, 0xC0000, false}, r{KeyTable::R, 0xC0000, false}, esc{KeyTable::Escape, 0, true};
        QCOMPARE(m_->wantedGrabs(), (QList<G>{v, r}));
        m_->setDictating(true);
        QCOMPARE(m_->wantedGrabs(), (QList<G>{esc, v, r}));
        TestEnv::settings()->setCorrectionDoubleCopy(false);
        TestEnv::settings()->setCorrectionKeyCode(2);
        // Of these bits only the correction modifiers survive, as the expected grab with 0x120000
        // shows.
        TestEnv::settings()->setCorrectionModifiers(0x120000 | 0x100); // stray bits dropped
        QCOMPARE(m_->wantedGrabs(), (QList<G>{esc, v, r, G{2, 0x120000, false}}));
        // While recording only Escape is grabbed, and with no dictation under way nothing at all.
        m_->setRecording(true);
        QCOMPARE(m_->wantedGrabs(), (QList<G>{esc}));
        m_->setDictating(false);
        QVERIFY(m_->wantedGrabs().isEmpty());
    }

    // Two or three copies within the window give double or triple; a 0.6 s gap breaks the series,
    // and after a triple the fourth copy starts a new series alone.
    void copySeries_data()
    {
        const quint64 ctrl = 0x40001, ctrlShift = 0x60003;
        QTest::addColumn<QList<int>>("gapsMs");
        QTest::addColumn<QList<quint64>>("flags"); // of each press
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("one copy") << QList<int>{} << QList<quint64>{ctrl} << QStringList{};
        QTest::newRow("two, 0.3 s apart") << QList<int>{300} << QList<quint64>{ctrl, ctrl} << QStringList{QStringLiteral("double")};
        QTest::newRow("three, 0.3 s apart") << QList<int>{300, 300} << QList<quint64>{ctrl, ctrl, ctrl}
                                            << QStringList{QStringLiteral("triple")};
        QTest::newRow("two, 0.6 s apart") << QList<int>{600} << QList<quint64>{ctrl, ctrl} << QStringList{};
        QTest::newRow("four: triple, then a new series") << QList<int>{100, 100, 100}
                                                         << QList<quint64>{ctrl, ctrl, ctrl, ctrl}
                                                         << QStringList{QStringLiteral("triple")};
        // The terminals' copy key counts like Ctrl+C, alone or mixed with it.
        QTest::newRow("Ctrl+C then Ctrl+Shift+C") << QList<int>{300} << QList<quint64>{ctrl, ctrlShift}
                                                  << QStringList{QStringLiteral("double")};
        // With Alt added the key down is not a copy, so the first copy stays alone.
        QTest::newRow("Ctrl+Alt+Shift+C is not a copy") << QList<int>{300} << QList<quint64>{ctrl, 0xE0000}
                                                        << QStringList{};
    }

    // Each copy reaches the application, returning false, and the outcome is read only after
    // decided().
    void copySeries()
    {
        QFETCH(QList<int>, gapsMs);
        QFETCH(QList<quint64>, flags);
        QFETCH(QStringList, calls);
        QVERIFY(!m_->keyDown(8, flags[0], false, 0)); // the copy reaches the application
        for (qsizetype i = 0; i < gapsMs.size(); ++i) {
            now_ += gapsMs[i];
            QVERIFY(!m_->keyDown(8, flags[i + 1], false, 0));
        }
        QVERIFY(decided());
        QCOMPARE(calls_, calls);
    }

    // The clipboard is judged against the first key of the series, not a later one.
    void copySeriesRemembersItsFirstKeyTime()
    {
        // The last argument is the key's own timestamp, which the series keeps from its first
        // press.
        m_->keyDown(8, 0x40000, false, 0, 5000);
        now_ += 200;
        m_->keyDown(8, 0x40000, false, 0, 5200);
        QCOMPARE(HotkeyMonitor::copySeriesStart(), quint64(5000));
        // A 700 ms gap ends the first series, so the next key starts a new one at its own time.
        now_ += 700;
        m_->keyDown(8, 0x60000, false, 0, 5900);
        QCOMPARE(HotkeyMonitor::copySeriesStart(), quint64(5900));
    }

    // An autorepeat, a posted copy and a copy while recording are not counted, so copyCount stays
    // at the first copy.
    void copySeriesIgnoresRepeatsAndOtherPrograms()
    {
        m_->keyDown(8, 0x40000, false, 0);
        now_ += 100;
        m_->keyDown(8, 0x40000, true, 0);
        m_->keyDown(8, 0x40000, false, HotkeyMonitor::PostedByAnotherProgram);
        m_->setRecording(true);
        m_->keyDown(8, 0x40000, false, 0);
        QVERIFY(decided());
        QVERIFY(calls_.isEmpty());
        QCOMPARE(m_->copyCount, 1);
    }

    // With the dictation key held, a letter within 0.1 s or another modifier counts as a chord; a
    // letter after 0.6 s does not.
    void chords_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("modifier");
        QTest::addColumn<bool>("chord");
        QTest::newRow("a letter at once") << 100 << false << true;
        QTest::newRow("another modifier") << 100 << true << true;
        QTest::newRow("a letter after 0.6 s") << 600 << false << false;
    }

    void chords()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, modifier);
        QFETCH(bool, chord);
        // The chord is judged against the time of this press, read from now_.
        m_->handle(62, 0x42000, 0, 1);
        now_ += afterMs;
        if (modifier)
            m_->modifierChange(56, 0x62002, 0, 1);
        else
            m_->keyDown(14, 0x42000, false, 0);
        QVERIFY(TestEnv::drainQueued());
        QStringList expected{QStringLiteral("press")};
        if (chord)
            expected << QStringLiteral("chord");
        QCOMPARE(calls_, expected);
    }

    // Right Control held for one of our Control shortcuts: the shortcut runs and
    // the dictation key does not start a dictation.
    void swallowedShortcutsAreChords_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<QString>("action");
        QTest::newRow("recorded ctrl+shift+k") << 40 << quint64(0x62000) << u"correct"_s;
        QTest::newRow("ctrl+alt+v") << 9 << quint64(0xC2000) << u"pasteLast"_s;
    }

    // The shortcut is swallowed and fires its own action first, then the chord, after the press.
    void swallowedShortcutsAreChords()
    {
        QFETCH(int, key);
        QFETCH(quint64, flags);
        QFETCH(QString, action);
        AppSettings *s = TestEnv::settings();
        s->setCorrectionDoubleCopy(false);
        // Key 40 with these modifiers becomes the recorded correction shortcut of the first row.
        s->setCorrectionKeyCode(40);
        s->setCorrectionModifiers(0x60000);
        m_->handle(62, 0x42000, 0, 1);
        now_ += 150;
        QVERIFY(m_->keyDown(quint16(key), flags, false, 0));
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(calls_, (QStringList{u"press"_s, action, u"chord"_s}));
    }

    // A key down with the dictation key not held and a posted one give no chord, and Escape during
    // a dictation is taken as a cancel, not a chord.
    void noChordWithoutTheKeyOrFromOthers()
    {
        m_->keyDown(14, 0, false, 0);
        QVERIFY(TestEnv::drainQueued());
        m_->handle(62, 0x42000, 0, 1);
        m_->keyDown(14, 0x42000, false, HotkeyMonitor::PostedByAnotherProgram);
        m_->setDictating(true);
        m_->keyDown(53, 0x42000, false, 0); // Escape while recording is ours
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(calls_, (QStringList{QStringLiteral("press"), QStringLiteral("cancel")}));
    }
};

OMBRY_TEST_MAIN(TestHotkeyMonitor)
#include "tst_hotkeymonitor.moc"
