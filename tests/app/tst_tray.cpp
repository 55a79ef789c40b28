/*
 * Exercises the tray menu that Tray builds over real settings, store, microphone list and
 * readiness objects. It covers the top-level layout, history excerpts, the language, microphone
 * and key submenus, what choosing an item writes, and which actions are deferred. It also covers
 * the meeting item against a recorder fed by a fake microphone, coalesced rebuilds, off-thread
 * microphone reads and the state icons. Menus are compared as text through describe and reached by
 * title paths through find. Rig gives each Tray a seam that records deferred work and its delay
 * instead of running it, and it counts window and settings requests.
 */
#include "shell/StatusMenu.h"
#include "shell/Tray.h"
#include "audio/MicrophoneList.h"
#include "calls/CallTranslator.h"
#include "calls/MeetingRecorder.h"
#include "engines/EngineReadiness.h"
#include "fakes/FakeMeetingMic.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "model/Store.h"
#include "support/TestEnv.h"

#include <QMenu>
#include <QRegularExpression>
#include <QThread>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

// The menu's items as text: titles, "-" for a separator, "!" before a disabled
// item, "*" before a checked one, "title>" for a submenu.
QStringList describe(const QMenu *menu)
{
    // '*' is prepended before '!', so an item that is both disabled and checked reads "!*title",
    // and the '>' for a submenu goes at the end. Text is taken raw, so a literal ampersand appears
    // doubled, as in "Tom && Jerry".
    QStringList out;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            out << QStringLiteral("-");
            continue;
        }
        QString text = action->text();
        if (action->menu())
            text += QLatin1Char('>');
        if (action->isChecked())
            text.prepend(QLatin1Char('*'));
        if (!action->isEnabled())
            text.prepend(QLatin1Char('!'));
        out << text;
    }
    return out;
}

// Titles must match exactly, including any doubled ampersand, and path must not be empty. At each
// level only the first item with a matching title is followed. The result is nullptr when nothing
// matches or when a middle step has no submenu.
QAction *find(const QMenu *menu, const QStringList &path)
{
    for (QAction *action : menu->actions()) {
        if (action->text() != path.first())
            continue;
        if (path.size() == 1)
            return action;
        return action->menu() ? find(action->menu(), path.mid(1)) : nullptr;
    }
    return nullptr;
}

// The raw and final texts are the same string, so the menu shows this text whichever of the two it
// uses.
Dictation dictation(const QString &text)
{
    Dictation d;
    d.date = QDateTime::currentDateTimeUtc();
    d.finalText = text;
    d.rawText = text;
    return d;
}

// The USB device's name contains '&', which the microphone submenu must show doubled.
const QList<Microphones::Device> kTwoMics = {{1, QStringLiteral("alsa_input.usb"), QStringLiteral("Micro USB & casque")},
                                             {2, QStringLiteral("alsa_input.pci"), QStringLiteral("Micro interne")}};

// Polls every 10 ms until *released turns true, then yields empty text. The flag must outlive the
// coroutine, which holds in Meetings because recorder is declared after released and is therefore
// destroyed first.
QCoro::Task<QString> heldTranscription(const bool *released)
{
    while (!*released)
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    co_return QString();
}

// A meeting recorder over a fake microphone; its transcriptions wait for release().
struct Meetings
{
    // Members are built in declaration order, so dir exists before store takes a path inside it,
    // and mic exists before the constructor passes it to the capture maker.
    QTemporaryDir dir;
    Store store{dir.filePath(QStringLiteral("data"))};
    std::shared_ptr<FakeMeetingMic> mic = std::make_shared<FakeMeetingMic>();
    bool released = false;
    std::unique_ptr<MeetingRecorder> recorder;

    // The microphone is always allowed, capture comes from the fake mic, transcriptions wait for
    // release(), and completions return empty text at once.
    Meetings()
    {
        MeetingServices s;
        s.microphoneAllowed = [] { return true; };
        s.makeCapture = FakeMeetingMic::maker(mic);
        s.transcribe = [this](QByteArray, QString, QStringList) { return heldTranscription(&released); };
        s.complete = [](QString, QString, QString) -> QCoro::Task<QString> { co_return QString(); };
        s.store = &store;
        recorder = std::make_unique<MeetingRecorder>(std::move(s));
    }

    // For Idle this only waits. Any other state starts a meeting and waits for Recording.
    // Processing and later states also need 16000 * 2 * 4 = 128000 bytes fed to the mic before a
    // second toggle, then a wait for the requested state. Any failed wait or feed returns false.
    bool reach(MeetingRecorder::State state)
    {
        const auto at = [this](MeetingRecorder::State s) {
            return TestEnv::waitForState([&] { return recorder->state() == s; });
        };
        if (state == MeetingRecorder::State::Idle)
            return at(state);
        recorder->toggle();
        if (!at(MeetingRecorder::State::Recording))
            return false;
        if (state == MeetingRecorder::State::Recording)
            return true;
        // Longer than the shortest meeting that is processed.
        if (!mic->feed(QByteArray(16000 * 2 * 4, '\x10')))
            return false;
        recorder->toggle();
        return at(state);
    }

    // Back to idle, nothing left running.
    bool release()
    {
        // The flag is set first so that a held transcription can finish; a meeting still recording
        // is stopped; then the wait lasts until the recorder is Idle.
        released = true;
        if (recorder->state() == MeetingRecorder::State::Recording)
            recorder->toggle();
        return TestEnv::waitForState([&] { return recorder->state() == MeetingRecorder::State::Idle; });
    }
};

} // namespace

class TestTray : public QObject
{
    Q_OBJECT

    struct Rig
    {
        QTemporaryDir dir;
        // Defaults live in the temporary folder under the name "tray", so each Rig starts with
        // empty settings.
        Defaults defaults{QStringLiteral("tray"), dir.path()};
        AppSettings settings{defaults};
        Store store{dir.filePath(QStringLiteral("data"))};
        QList<Microphones::Device> devices;
        // The reader returns the devices member at the time of each read, so a test assigns
        // devices before calling refresh. The change watcher returns false and keeps no callback.
        MicrophoneList microphones{[this] { return devices; }, [](std::function<void()>) { return false; }};
        EngineReadiness readiness{OmbryAI::Access{}};
        // delays and delayed are filled in step by the after seam, so index i of one matches index
        // i of the other.
        QList<int> delays;
        QList<std::function<void()>> delayed;
        std::unique_ptr<Tray> tray;
        int windows = 0;
        int settingsShown = 0;

        explicit Rig(CallTranslator *calls = nullptr, MeetingRecorder *meetings = nullptr,
                     std::function<QIcon(const QString &)> symbol = {})
        {
            Tray::Seams seams;
            seams.symbol = std::move(symbol);
            // Work handed to the seam is recorded with its delay instead of being scheduled; it
            // runs only if the test calls it.
            seams.after = [this](int ms, std::function<void()> work) {
                delays << ms;
                delayed << std::move(work);
            };
            // The third argument is nullptr, which the comment in selectionActionsWait calls
            // having no controller.
            tray = std::make_unique<Tray>(&settings, &store, nullptr, &microphones, &readiness, calls, meetings,
                                          std::move(seams));
            QObject::connect(tray.get(), &Tray::windowRequested, [this] { ++windows; });
            QObject::connect(tray.get(), &Tray::settingsRequested, [this] { ++settingsShown; });
        }
        QStringList top() { return describe(tray->menu()); }
    };

private Q_SLOTS:
    void init() { TestEnv::isolate(); }

    // A non-empty history adds a disabled "Dernière dictée" header, the first dictation and a
    // separator above the rest. Without a call translator and a meeting recorder, the call and
    // meeting items are disabled. The shared tail holds three submenus.
    void topLevel_data()
    {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<bool>("withCallsAndMeetings");
        QTest::addColumn<QStringList>("expected");
        const QStringList tail = {QStringLiteral("Corriger la sélection"), QStringLiteral("Lire la sélection (Ctrl+Alt+R)"),
                                  QStringLiteral("-"), QStringLiteral("Langue : Français>"), QStringLiteral("Micro>"),
                                  QStringLiteral("Touche : Ctrl droit>"), QStringLiteral("-"),
                                  QStringLiteral("Réglages…"), QStringLiteral("Quitter Ombry Voice")};
        QTest::newRow("empty history, no call or meeting yet")
            << QStringList() << false
            << (QStringList{QStringLiteral("Ouvrir Ombry Voice"), QStringLiteral("-"),
                            QStringLiteral("!Sous-titres d'appel en français"), QStringLiteral("!Démarrer une réunion")}
                + tail);
        QTest::newRow("with a history, newest first")
            << QStringList{QStringLiteral("Le plus récent"), QStringLiteral("Plus ancien")} << true
            << (QStringList{QStringLiteral("!Dernière dictée"), QStringLiteral("Le plus récent"), QStringLiteral("-"),
                            QStringLiteral("Ouvrir Ombry Voice"), QStringLiteral("-"),
                            QStringLiteral("Sous-titres d'appel en français"), QStringLiteral("Démarrer une réunion")}
                + tail);
        QTest::newRow("ampersand shown as itself")
            << QStringList{QStringLiteral("Tom & Jerry")} << true
            << (QStringList{QStringLiteral("!Dernière dictée"), QStringLiteral("Tom && Jerry"), QStringLiteral("-"),
                            QStringLiteral("Ouvrir Ombry Voice"), QStringLiteral("-"),
                            QStringLiteral("Sous-titres d'appel en français"), QStringLiteral("Démarrer une réunion")}
                + tail);
    }

    // The same fresh translator and recorder are passed or withheld together, following
    // withCallsAndMeetings.
    void topLevel()
    {
        QFETCH(QStringList, history);
        QFETCH(bool, withCallsAndMeetings);
        QFETCH(QStringList, expected);
        CallTranslator calls{CallServices{}};
        MeetingRecorder meetings{MeetingServices{}};
        Rig rig(withCallsAndMeetings ? &calls : nullptr, withCallsAndMeetings ? &meetings : nullptr);
        QList<Dictation> dictations;
        for (const QString &text : history)
            dictations << dictation(text);
        rig.store.setDictations(dictations);
        // rebuild is called directly so the comparison does not depend on when a change-driven
        // rebuild runs.
        rig.tray->rebuild();
        QCOMPARE(rig.top(), expected);
    }

    // The limit is 60 user-perceived characters. Sixty letters stay whole; 61 are cut to 60 plus
    // "…". Fifty-nine a's plus e and U+0301 make 61 code units but only 60 characters, so they
    // stay whole, and when more follows the cut falls after the accent. An empty string stays
    // empty.
    void excerpt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString sixty = QString(60, QLatin1Char('a'));
        QTest::newRow("60 characters, whole") << sixty << sixty;
        QTest::newRow("61 characters, cut") << sixty + QStringLiteral("b") << sixty + QStringLiteral("…");
        // "é" written as e + combining accent is one character.
        const QString accented = QString(59, QLatin1Char('a')) + QStringLiteral("e\u0301");
        QTest::newRow("combining accent counts once") << accented << accented;
        QTest::newRow("cut never splits a character")
            << QString(59, QLatin1Char('a')) + QStringLiteral("e\u0301xyz")
            << QString(59, QLatin1Char('a')) + QStringLiteral("e\u0301…");
        QTest::newRow("empty") << QString() << QString();
    }

    void excerpt()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(StatusMenu::excerpt(text), shown);
    }

    // '*' marks the checked item. With no microphone chosen, "Micro du système" is checked. A
    // chosen UID that matches no listed device leaves nothing checked. The key submenu lists three
    // keys.
    void submenus_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<Microphones::Device>>("devices");
        QTest::addColumn<QString>("chosenMic");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("languages")
            << QStringLiteral("Langue : Français") << QList<Microphones::Device>() << QString()
            << QStringList{QStringLiteral("Automatique (je parle plusieurs langues)"), QStringLiteral("*Français"),
                           QStringLiteral("Anglais"), QStringLiteral("Espagnol"), QStringLiteral("Allemand"),
                           QStringLiteral("Italien")};
        QTest::newRow("keys, no Fn")
            << QStringLiteral("Touche : Ctrl droit") << QList<Microphones::Device>() << QString()
            << QStringList{QStringLiteral("Alt droit (AltGr)"), QStringLiteral("Super droit"),
                           QStringLiteral("*Ctrl droit")};
        QTest::newRow("no input device") << QStringLiteral("Micro") << QList<Microphones::Device>() << QString()
                                         << QStringList{QStringLiteral("*Micro du système")};
        QTest::newRow("two devices, the system's") << QStringLiteral("Micro") << kTwoMics << QString()
                                                   << QStringList{QStringLiteral("*Micro du système"),
                                                                  QStringLiteral("Micro USB && casque"),
                                                                  QStringLiteral("Micro interne")};
        QTest::newRow("two devices, one chosen") << QStringLiteral("Micro") << kTwoMics << QStringLiteral("alsa_input.pci")
                                                 << QStringList{QStringLiteral("Micro du système"),
                                                                QStringLiteral("Micro USB && casque"),
                                                                QStringLiteral("*Micro interne")};
        QTest::newRow("chosen device unplugged: no check")
            << QStringLiteral("Micro") << kTwoMics << QStringLiteral("alsa_input.gone")
            << QStringList{QStringLiteral("Micro du système"), QStringLiteral("Micro USB && casque"),
                           QStringLiteral("Micro interne")};
    }

    // An empty chosenMic is stored as nullopt, meaning the system's microphone. The wait covers
    // the device read, which happens on another thread.
    void submenus()
    {
        QFETCH(QString, title);
        QFETCH(QList<Microphones::Device>, devices);
        QFETCH(QString, chosenMic);
        QFETCH(QStringList, expected);
        Rig rig;
        rig.settings.setKey(DictationKey::RightControl);
        rig.settings.setMicrophoneUID(chosenMic.isEmpty() ? std::nullopt : std::optional<QString>(chosenMic));
        rig.devices = devices;
        rig.microphones.refresh();
        QVERIFY(TestEnv::waitForState([&] { return !rig.microphones.busy(); }));
        rig.tray->rebuild();
        QAction *action = find(rig.tray->menu(), {title});
        QVERIFY(action && action->menu());
        QCOMPARE(describe(action->menu()), expected);
    }

    // Each row changes one setting from the starting French, USB microphone and right Control.
    // Choosing the system's microphone leaves microphoneUIDText empty, and "Alt droit (AltGr)" has
    // the raw value "rightOption".
    void choosing_data()
    {
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("microphone");
        QTest::addColumn<QString>("key");
        QTest::newRow("Anglais") << QStringList{QStringLiteral("Langue : Français"), QStringLiteral("Anglais")}
                                 << QStringLiteral("en") << QStringLiteral("alsa_input.usb") << QStringLiteral("rightControl");
        QTest::newRow("automatic language")
            << QStringList{QStringLiteral("Langue : Français"), QStringLiteral("Automatique (je parle plusieurs langues)")}
            << QStringLiteral("auto") << QStringLiteral("alsa_input.usb") << QStringLiteral("rightControl");
        QTest::newRow("a microphone") << QStringList{QStringLiteral("Micro"), QStringLiteral("Micro interne")}
                                      << QStringLiteral("fr") << QStringLiteral("alsa_input.pci")
                                      << QStringLiteral("rightControl");
        QTest::newRow("back to the system's microphone")
            << QStringList{QStringLiteral("Micro"), QStringLiteral("Micro du système")} << QStringLiteral("fr") << QString()
            << QStringLiteral("rightControl");
        QTest::newRow("a key") << QStringList{QStringLiteral("Touche : Ctrl droit"), QStringLiteral("Alt droit (AltGr)")}
                               << QStringLiteral("fr") << QStringLiteral("alsa_input.usb") << QStringLiteral("rightOption");
    }

    // The settings are checked right after trigger, so the write happens while the action is
    // triggered; the menu title, by contrast, only follows later.
    void choosing()
    {
        QFETCH(QStringList, path);
        QFETCH(QString, language);
        QFETCH(QString, microphone);
        QFETCH(QString, key);
        Rig rig;
        rig.settings.setLanguage(Language::Fr);
        rig.settings.setKey(DictationKey::RightControl);
        rig.settings.setMicrophoneUID(QStringLiteral("alsa_input.usb"));
        rig.devices = kTwoMics;
        rig.microphones.refresh();
        QVERIFY(TestEnv::waitForState([&] { return !rig.microphones.busy(); }));
        rig.tray->rebuild();
        QAction *action = find(rig.tray->menu(), path);
        QVERIFY(action);
        action->trigger();
        QCOMPARE(rawValue(rig.settings.language()), language);
        QCOMPARE(rig.settings.microphoneUIDText(), microphone);
        QCOMPARE(rawValue(rig.settings.key()), key);
        // Written under the settings' own keys.
        QCOMPARE(rig.defaults.string(QStringLiteral("language")).value_or(QString()), language);
        // The menu follows the change without being opened.
        QVERIFY(TestEnv::waitForState([&] {
            // The expected title is built from StatusMenu::languageName of the current language,
            // so it matches whichever language the row chose.
            return rig.top().contains(QStringLiteral("Langue : ") + StatusMenu::languageName(rig.settings.language()) + QLatin1Char('>'));
        }));
    }

    // Pasting the last dictation, correcting and reading aloud are each deferred once by 300 ms
    // and show nothing. Opening the window or settings happens at once and defers nothing.
    void selectionActionsWait_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QList<int>>("delays");
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("settingsShown");
        QTest::newRow("paste last") << QStringLiteral("Le plus récent") << QList<int>{300} << 0 << 0;
        QTest::newRow("correct") << QStringLiteral("Corriger la sélection") << QList<int>{300} << 0 << 0;
        QTest::newRow("read aloud") << QStringLiteral("Lire la sélection (Ctrl+Alt+R)") << QList<int>{300} << 0 << 0;
        QTest::newRow("window at once") << QStringLiteral("Ouvrir Ombry Voice") << QList<int>() << 1 << 0;
        QTest::newRow("settings at once") << QStringLiteral("Réglages…") << QList<int>() << 0 << 1;
    }

    // delays holds every call to the after seam, so a second deferral or a different delay fails
    // the comparison.
    void selectionActionsWait()
    {
        QFETCH(QString, title);
        QFETCH(QList<int>, delays);
        QFETCH(int, windows);
        QFETCH(int, settingsShown);
        Rig rig;
        rig.store.setDictations({dictation(QStringLiteral("Le plus récent"))});
        rig.tray->rebuild();
        QAction *action = find(rig.tray->menu(), {title});
        QVERIFY(action);
        action->trigger();
        QCOMPARE(rig.delays, delays);
        QCOMPARE(rig.windows, windows);
        QCOMPARE(rig.settingsShown, settingsShown);
        // Without a controller the delayed work does nothing, and does not crash.
        for (const auto &work : rig.delayed)
            work();
    }

    // The meeting item as the recorder stands, and what pressing it does.
    void meetingItem_data()
    {
        // In Processing the item offers a new meeting again and still toggles once. Without a
        // recorder the item is disabled and triggering it sends nothing.
        QTest::addColumn<bool>("withRecorder");
        QTest::addColumn<MeetingRecorder::State>("meeting");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("toggles");
        QTest::newRow("idle") << true << MeetingRecorder::State::Idle << QStringLiteral("Démarrer une réunion") << 1;
        QTest::newRow("recording: checked, stops")
            << true << MeetingRecorder::State::Recording << QStringLiteral("*Arrêter la réunion") << 1;
        QTest::newRow("processing: offered again")
            << true << MeetingRecorder::State::Processing << QStringLiteral("Démarrer une réunion") << 1;
        QTest::newRow("no recorder: disabled")
            << false << MeetingRecorder::State::Idle << QStringLiteral("!Démarrer une réunion") << 0;
    }

    // Meetings is built before Rig so the recorder is already in the wanted state when the Tray
    // first sees it.
    void meetingItem()
    {
        QFETCH(bool, withRecorder);
        QFETCH(MeetingRecorder::State, meeting);
        QFETCH(QString, shown);
        QFETCH(int, toggles);
        int toggled = 0;
        QStringList symbols;
        Meetings meetings;
        QVERIFY(meetings.reach(meeting));
        Rig rig(nullptr, withRecorder ? meetings.recorder.get() : nullptr, [&symbols](const QString &symbol) {
            symbols << symbol;
            return QIcon();
        });
        connect(rig.tray.get(), &Tray::meetingToggleRequested, this, [&toggled] { ++toggled; });
        // Symbols requested while Rig was being built are cleared, so only those asked for by this
        // rebuild are checked.
        symbols.clear();
        rig.tray->rebuild();
        const QStringList top = rig.top();
        QVERIFY2(top.contains(shown), qPrintable(top.join(QLatin1Char('|'))));
        // Right after the call-subtitles item, with the meeting symbol.
        QCOMPARE(top.indexOf(shown), top.indexOf(QRegularExpression(QStringLiteral("^!?\\*?(Sous-titres|Arrêter les sous-titres).*"))) + 1);
        QVERIFY(symbols.contains(QStringLiteral("person.2.wave.2")));
        // find matches raw titles, so the '!' and '*' markers that describe added are removed
        // first.
        const QString title = QString(shown).remove(QLatin1Char('!')).remove(QLatin1Char('*'));
        QAction *action = find(rig.tray->menu(), {title});
        QVERIFY(action);
        // Only a meeting in Recording shows as checkable.
        QCOMPARE(action->isCheckable(), shown.startsWith(QLatin1Char('*')));
        action->trigger();
        QCOMPARE(toggled, toggles);
        // Nothing waits for the menu to close.
        QVERIFY(rig.delays.isEmpty());
        // Release lets the held transcription end before Meetings is destroyed.
        QVERIFY(meetings.release());
    }

    // A meeting that starts shows without opening the menu.
    void meetingChangeShowsWithoutOpening()
    {
        // The Rig's first build already shows the idle item, without any rebuild call.
        Meetings meetings;
        Rig rig(nullptr, meetings.recorder.get());
        QVERIFY(rig.top().contains(QStringLiteral("Démarrer une réunion")));
        QVERIFY(meetings.reach(MeetingRecorder::State::Recording));
        QVERIFY(TestEnv::waitForState([&] { return rig.top().contains(QStringLiteral("*Arrêter la réunion")); }));
        // While the menu is open the change waits for it to close.
        Q_EMIT rig.tray->menu()->aboutToShow();
        QVERIFY(meetings.release());
        QCoreApplication::processEvents();
        QVERIFY(rig.top().contains(QStringLiteral("*Arrêter la réunion")));
        Q_EMIT rig.tray->menu()->aboutToHide();
        QVERIFY(TestEnv::waitForState([&] { return rig.top().contains(QStringLiteral("Démarrer une réunion")); }));
    }

    // Each rebuild replaces the submenus. Flushing deferred deletions removes the old ones,
    // leaving only the three submenus of the current menu as direct children.
    void rebuildsDoNotPileUp()
    {
        Rig rig;
        for (int i = 0; i < 20; ++i)
            rig.tray->rebuild();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rig.tray->menu()->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly).size(), 3);
    }

    // A history change and a language change made back to back must give one rebuild. The extra
    // processEvents shows that no second rebuild follows, and the history header shows the
    // dictation change was included.
    void changesWaitWhileOpenOnlyForAnOpenMenu()
    {
        Rig rig;
        QSignalSpy rebuilt(rig.tray.get(), &Tray::rebuilt);
        rig.store.setDictations({dictation(QStringLiteral("un"))});
        rig.settings.setLanguage(Language::De);
        // Both changes come down to one rebuild.
        QVERIFY(TestEnv::waitForState([&] { return rebuilt.size() >= 1; }));
        QCoreApplication::processEvents();
        QCOMPARE(rebuilt.size(), 1);
        QCOMPARE(rig.top().first(), QStringLiteral("!Dernière dictée"));
    }

    // The reader records the thread it ran on. The watcher keeps the change callback and returns
    // true, so later news can start a fresh read.
    void microphonesAreReadOffTheMainThread()
    {
        QThread *readOn = nullptr;
        std::function<void()> changed;
        MicrophoneList list(
            [&readOn] {
                readOn = QThread::currentThread();
                return kTwoMics;
            },
            [&changed](std::function<void()> onChange) {
                changed = std::move(onChange);
                return true;
            });
        QSignalSpy spy(&list, &MicrophoneList::devicesChanged);
        list.refresh();
        // refresh returns before the read finishes, so the list is still empty right after the
        // call.
        QVERIFY(list.devices().isEmpty()); // nothing waited for
        QVERIFY(spy.wait(TestEnv::kStateBoundMs));
        QVERIFY(readOn && readOn != QThread::currentThread());
        QCOMPARE(list.devices(), kTwoMics);
        // The server's news leads to a fresh read; an unchanged list is not announced.
        QVERIFY(changed);
        // The fresh read returns the same two devices, so the signal count must stay at one after
        // queued calls have drained.
        changed();
        QVERIFY(TestEnv::waitForState([&] { return !list.busy(); }));
        QVERIFY(TestEnv::drainQueued());
        QCOMPARE(spy.size(), 1);
    }

    // Each icon is rendered at 32 pixels and compared as an image; Correcting must render the same
    // image as Processing.
    void stateIconsDiffer()
    {
        using State = DictationController::State;
        const QImage idle = Tray::stateIcon(State::Idle).pixmap(32).toImage();
        const QImage recording = Tray::stateIcon(State::Recording).pixmap(32).toImage();
        const QImage working = Tray::stateIcon(State::Processing).pixmap(32).toImage();
        QVERIFY(!idle.isNull());
        QVERIFY(idle != recording);
        QVERIFY(idle != working);
        QVERIFY(recording != working);
        QCOMPARE(Tray::stateIcon(State::Correcting).pixmap(32).toImage(), working);
    }
};

OMBRY_TEST_GUI_MAIN(TestTray)
#include "tst_tray.moc"
