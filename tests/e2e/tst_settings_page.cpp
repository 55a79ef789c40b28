/*
 * Drives the settings page end to end on a desktop session through its accessibility tree. Each
 * test opens a tab by its page-tab node, works switches, pickers, chips and the shortcut recorder
 * through AT-SPI actions or synthesized keys, then polls the JSON settings file through prefs()
 * until the expected value appears. One Application lives from initTestCase to cleanupTestCase, so
 * the slots share its state and depend on running in declared order: the selection test needs the
 * Ctrl+Shift+K stored by the recorder test, and the apps picker reads records seeded before the
 * controller starts. The last tests start a second process on the same home and take screenshots
 * in both themes.
 */
#include "app/Application.h"
#include "shell/MainWindow.h"
#include "shell/Navigation.h"
#include "dictation/DictationController.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "core/Log.h"
#include "model/Store.h"
#include "support/AtspiReader.h"
#include "support/Screenshots.h"
#include "support/TestEnv.h"
#include "tools/test_editor_client.h"
#include "tools/test_editor_cloud.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>

#include <csignal>

using namespace Qt::StringLiterals;

// The settings page on the private desktop, driven as a screen reader user
// would: every tab, switch, picker, chip and the shortcut recorder are worked
// through their accessible actions, and each effect is checked in the settings
// file. One program for the whole run; a second one, started on the same home,
// shows the tab chosen in the first.
class TestSettingsPage : public QObject
{
    Q_OBJECT

    EditorCloud cloud_;
    // Built in initTestCase only after the defaults below are written, so the program starts with
    // them; destroyed in cleanupTestCase.
    std::unique_ptr<Application> root_;
    // Looks up nodes of the program named "Ombry Voice"; the restart test builds a second reader
    // bound to the other process's id so the two programs are not confused.
    AtspiReader reader_{u"Ombry Voice"_s};

    // Parses the settings file on every call, so each poll sees the latest write; an unreadable or
    // invalid file yields an empty object, whose lookups compare unequal to any expected value.
    static QJsonObject prefs()
    {
        // Called only for its side effect; the returned object is discarded.
        Defaults::standard();
        return QJsonDocument::fromJson(TestEnv::readFile(Defaults::folder() + u"/com.corvanel.ombryvoice.json"_s))
            .object();
    }

    // Polls until the stored value at `key` equals `value`; an absent key reads as undefined and
    // never matches.
    static bool prefBecomes(const QString &key, const QJsonValue &value)
    {
        return TestEnv::waitForState([&] { return prefs().value(key) == value; });
    }

    // What a picker or the recorder shows (its description); empty when absent.
    QString shownBy(const QString &role, const QString &name, int timeoutMs = 0) const
    {
        // Passes `timeoutMs` to find; 0 is what the polling loops in this file pass.
        const auto node = reader_.find(role, name, timeoutMs);
        return node ? node->description : QString();
    }

    // An absent node counts as unchecked, so `!checked(...)` also holds when the node is gone.
    static bool checked(const std::optional<AtspiReader::Node> &node)
    {
        return node && node->states.contains(u"checked"_s);
    }

    // The node's own "Press", as a screen reader's activation does.
    static bool press(const AtspiReader &reader, const QString &role, const QString &name)
    {
        // Uses the node's own action rather than a synthesized click, so it works on nodes outside
        // the visible window.
        return reader.act(role, name, u"Press"_s);
    }
    // Member overload bound to this program's reader; the static one serves the second process's
    // reader.
    bool press(const QString &role, const QString &name) const { return press(reader_, role, name); }

    // Opens the picker named `picker` and chooses `entry` in its list.
    bool pick(const QString &picker, const QString &entry) const
    {
        // A picker that cannot be pressed fails the pick before any list is searched.
        if (!press(u"combo box"_s, picker))
            return false;
        // Searched with no role, since the list entries' role is not known in advance; the found
        // node's role is then used to press it.
        const auto shown = reader_.find(QString(), entry);
        // The pick counts as done only once the entry is gone from the tree, which marks the list
        // as closed.
        return shown && press(shown->role, entry)
            && TestEnv::waitFor([&] { return !reader_.find(shown->role, entry, 0); });
    }

    // Returns at once when the tab is already selected, without acting on it.
    static bool openTab(const AtspiReader &reader, const QString &label)
    {
        if (checked(reader.find(u"page tab"_s, label)))
            return true;
        // Success needs the tab to report "checked" afterwards, not just an accepted press.
        return press(reader, u"page tab"_s, label)
            && TestEnv::waitFor([&] { return checked(reader.find(u"page tab"_s, label, 0)); });
    }
    bool openTab(const QString &label) const { return openTab(reader_, label); }

    // Scrolls the page to its end, as a reader's scroll bar would: what lies
    // beyond the window is not shown to a screen reader.
    void scrollPageToEnd() const
    {
        // Every Flickable in the window is scrolled; one whose content fits (end ≤ 0) is left
        // alone. Example: contentHeight 1800 and height 700 give contentY 1100.
        for (QQuickItem *item : root_->mainWindow()->window()->contentItem()->findChildren<QQuickItem *>())
            if (item->inherits("QQuickFlickable")) {
                const qreal end = item->property("contentHeight").toReal() - item->height();
                if (end > 0)
                    item->setProperty("contentY", end);
            }
    }

    // The main window in both themes, for a look at a state the tab's own
    // pictures do not show.
    void shoot(const QString &name) const
    {
        // Renders the scene once per theme through the callback.
        QQuickWindow *w = root_->mainWindow()->window();
        const QStringList paths = Screenshots::inBothThemes(name, [w] { return Screenshots::scene(w); });
        // An empty string among the returned paths fails the test; as a QVERIFY in a void helper,
        // it leaves only this helper and the failure is still recorded.
        QVERIFY(!paths.contains(QString()));
    }

    // Whether the group titled `heading` starts clear of the card above it,
    // whose last row holds `last`: a card that keeps its former height when a
    // row grows lets its rows run into the next group.
    bool cardHolds(const QString &role, const QString &last, const QString &heading) const
    {
        // Both nodes are looked up fresh on each poll, because the layout can settle after the row
        // changes.
        return TestEnv::waitFor([&] {
            const auto row = reader_.find(role, last, 0);
            const auto title = reader_.find(u"heading"_s, heading, 0);
            // Card padding 16 and the tab's spacing 16, less a few pixels of text leading.
            return row && title && title->extents.top() >= row->extents.bottom() + 28;
        });
    }

    static int tapLines()
    {
        // Counts every occurrence in the whole log, so callers compare against a count taken
        // before acting.
        return int(TestEnv::readFile(Log::path()).count("hotkey: event tap actif"));
    }

    static QStringList sources()
    {
        QStringList names;
        // Each line of the short listing is tab-separated and its second field is the source name.
        const auto listed = DesktopTools::run(u"pactl"_s, {u"list"_s, u"short"_s, u"sources"_s});
        // A line with no tab gives an empty name through value(1)'s default rather than a crash.
        for (const QByteArray &line : listed.out.split('\n'))
            if (!line.isEmpty())
                names << QString::fromUtf8(line.split('\t').value(1));
        return names;
    }

    // Records seen by the picker of the applications to translate (newest first
    // once added): names met later win, our own program never shows.
    static void seedApplications()
    {
        // Writes dictation records straight into the store; a null bundle id stays absent in the
        // record.
        const auto dictation = [](const QString &name, const std::optional<QString> &bundleId) {
            Dictation d;
            d.date = QDateTime::currentDateTimeUtc();
            d.appName = name;
            d.bundleID = bundleId;
            d.finalText = d.rawText = u"Bonjour."_s;
            TestEnv::store()->add(d);
        };
        // Writes one correction record, which the picker prefers over dictations for naming the
        // same id.
        const auto fix = [](const QString &name, const QString &bundleId) {
            CorrectionRecord r;
            r.date = QDateTime::currentDateTimeUtc();
            r.appName = name;
            r.bundleID = bundleId;
            r.action = u"Corriger"_s;
            r.original = u"bonjour"_s;
            r.result = u"Bonjour."_s;
            TestEnv::store()->addFix(r);
        };
        // Added oldest first: the store keeps the newest at the front.
        dictation(u"KWrite"_s, u"org.kde.kate"_s);
        // Same id as the record above; the picker's expected list keeps the older name for this
        // id.
        dictation(u"Kate"_s, u"org.kde.kate"_s);
        // Shares its id with the correction added last, whose name is the one expected in the
        // picker.
        dictation(u"gedit"_s, u"org.gnome.TextEditor"_s);
        dictation(u"firefox"_s, u"org.mozilla.firefox"_s);
        // No bundle id, so this record gives no chip.
        dictation(u"Terminal"_s, std::nullopt);
        // Uses the program's own id, which the picker leaves out.
        dictation(u"Ombry Voice"_s, u"com.corvanel.ombryvoice"_s);
        fix(u"Éditeur de texte"_s, u"org.gnome.TextEditor"_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Synthesized keys and accessibility need a running X display.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under scripts/session");
        // Set before the Application exists, as are the four defaults below.
        qputenv("OMBRY_TEST_ACCEPT_XTEST", "1");
        // The only canned answer given to the local cloud; the selection test sends this exact
        // text, with no final stop.
        cloud_.corrections.insert(u"Il a mangé des pomme hier"_s, u"Il a mangé des pommes hier."_s);
        QVERIFY(cloud_.start());
        Defaults::standard().set(u"onboarded"_s, true);
        // A tab name no tab matches; the first test expects the general tab to open for it.
        Defaults::standard().set(u"settingsTab"_s, u"nowhere"_s);
        // A device id no source has; tests check it is shown as "—" and kept.
        Defaults::standard().set(u"microphoneUID"_s, u"gone-device"_s);
        // A marked id with no records; the apps picker must still show it, named after its last
        // part.
        Defaults::standard().set(u"translateApps"_s, QJsonArray{u"com.example.Zulip"_s});
        root_ = std::make_unique<Application>();
        AppSettings *settings = root_->settings();
        // Sounds off; the sounds switch row flips it and then flips it back.
        settings->setSounds(false);
        // Set again by later tests after they change the engine.
        settings->setRewriteEngine(RewriteEngine::OpenRouter);
        settings->setCorrectionShortcut(true);
        // Double copy on, which keeps the recorder hidden until "Personnalisé" is chosen in the
        // recorder test.
        settings->setCorrectionDoubleCopy(true);
        // Seeded before the controller starts and before the page is built, so the picker lists
        // these records.
        seedApplications();
        root_->controller()->start();
        // Waits for the hotkey monitor, since later tests count its restarts and use the
        // correction shortcut.
        QVERIFY(TestEnv::waitForState([&] { return root_->controller()->hotkey().active(); }));
        // Chosen before the window is shown, so it opens on the settings page.
        TestEnv::own<Navigation>()->setPage(Navigation::Page::Settings);
        root_->mainWindow()->show();
        QVERIFY(QTest::qWaitForWindowExposed(root_->mainWindow()->window()));
    }

    // Destroys the program before the test framework tears down.
    void cleanupTestCase() { root_.reset(); }

    void tabBarReadsTheSixTabsAndAnUnknownTabOpensGeneral()
    {
        // Waits for the tab bar to appear before the tree is read in full.
        QVERIFY(reader_.find(u"page tab"_s, u"Général"_s));
        const QStringList six{u"Général"_s, u"Dictée"_s, u"Correction et traduction"_s, u"Compte"_s,
                              u"Autorisations"_s, u"Avancé"_s};
        QStringList tabs;
        // Other page-tab nodes exist (the theme switch, the navigation), so only the six names are
        // kept, in tree order.
        for (const AtspiReader::Node &n : reader_.all(u"page tab"_s))
            if (six.contains(n.name))
                tabs << n.name;
        QCOMPARE(tabs, six);
        // The unknown stored tab falls back to the general tab.
        QVERIFY(checked(reader_.find(u"page tab"_s, u"Général"_s, 0)));
        // A label only the general tab shows.
        QVERIFY(reader_.find(u"label"_s, u"Touche"_s));
        QVERIFY(openTab(u"Dictée"_s));
        // The stored value is an internal name, not the shown label.
        QCOMPARE(prefs().value(u"settingsTab"_s).toString(), u"dictation"_s);
        QVERIFY(!checked(reader_.find(u"page tab"_s, u"Général"_s, 0)));
        // The stored device survives opening and leaving the general tab.
        QCOMPARE(prefs().value(u"microphoneUID"_s).toString(), u"gone-device"_s);
    }

    // The rows move from tab to tab, each different from the one left open before it; the last row
    // leaves the general tab open.
    void everyTabOpensAndIsStored_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown"); // a text only this tab shows
        QTest::newRow("account") << u"Compte"_s << u"account"_s << u"Mode avancé"_s;
        QTest::newRow("permissions") << u"Autorisations"_s << u"permissions"_s << u"Accessibilité"_s;
        QTest::newRow("advanced") << u"Avancé"_s << u"advanced"_s << u"Ma vitesse au clavier"_s;
        QTest::newRow("correction") << u"Correction et traduction"_s << u"correction"_s << u"Relecture"_s;
        QTest::newRow("general") << u"Général"_s << u"general"_s << u"Pour dicter"_s;
    }

    void everyTabOpensAndIsStored()
    {
        QFETCH(QString, label);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QVERIFY(openTab(label));
        QVERIFY(prefBecomes(u"settingsTab"_s, stored));
        // On failure, prints every text the reader sees.
        QVERIFY2(reader_.find(QString(), shown), qPrintable(reader_.texts().join(u" | ")));
    }

    // Each row names the tab holding the switch, its label, and the settings key it writes.
    void switchesWriteTheirKeys_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("key");
        QTest::newRow("sounds") << u"Général"_s << u"Sons de début et de fin"_s << u"sounds"_s;
        QTest::newRow("clipboard") << u"Général"_s << u"Remettre mon presse-papiers"_s << u"restoreClipboard"_s;
        QTest::newRow("commands") << u"Dictée"_s << u"Mode commande"_s << u"voiceCommands"_s;
        QTest::newRow("tone") << u"Dictée"_s << u"Ton adapté à l'appli"_s << u"adaptTone"_s;
        QTest::newRow("languagetool") << u"Correction et traduction"_s << u"LanguageTool"_s << u"useLanguageTool"_s;
        QTest::newRow("local proofreading") << u"Correction et traduction"_s << u"Modèle local"_s
                                            << u"correctorUsesApple"_s;
        QTest::newRow("correcting the selection") << u"Correction et traduction"_s
                                                  << u"Correction du texte sélectionné"_s << u"correctionShortcut"_s;
    }

    void switchesWriteTheirKeys()
    {
        QFETCH(QString, tab);
        QFETCH(QString, label);
        QFETCH(QString, key);
        QVERIFY(openTab(tab));
        const auto node = reader_.find(u"check box"_s, label);
        QVERIFY2(node, qPrintable(label));
        // The switch's state is read first, so each row works whatever value the key holds.
        const bool before = checked(node);
        // The first flip goes through "Toggle", the second through "Press", so both actions are
        // covered.
        QVERIFY(reader_.act(u"check box"_s, label, u"Toggle"_s));
        // On failure, prints the whole settings file.
        QVERIFY2(prefBecomes(key, !before), qPrintable(QString::fromUtf8(QJsonDocument(prefs()).toJson())));
        // The node must show the new state as well as the file.
        QVERIFY(TestEnv::waitForState([&] { return checked(reader_.find(u"check box"_s, label, 0)) == !before; }));
        // Press, as a screen reader's activation, flips it back.
        QVERIFY(press(u"check box"_s, label));
        // Leaves the key as it was found, for the rows and tests after it.
        QVERIFY(prefBecomes(key, before));
    }

    // The switch shows what the autostart entry says when the tab is built,
    // and flipping it writes or removes the entry.
    void launchAtLoginFollowsTheAutostartEntry_data()
    {
        // A null array means the file is not written at all; an empty non-null one would still be
        // written.
        QTest::addColumn<QByteArray>("entry"); // null: no entry
        QTest::addColumn<bool>("on");
        QTest::newRow("no entry") << QByteArray() << false;
        QTest::newRow("hidden entry") << QByteArray("[Desktop Entry]\nType=Application\nExec=ombry-voice\nHidden=true\n")
                                      << false;
        QTest::newRow("entry") << QByteArray("[Desktop Entry]\nType=Application\nExec=ombry-voice\n") << true;
    }

    void launchAtLoginFollowsTheAutostartEntry()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, on);
        const QString label = u"Ouvrir au démarrage de l'ordinateur"_s;
        // The entry lives under the test's own config home, not the user's.
        const QString path = qEnvironmentVariable("XDG_CONFIG_HOME") + u"/autostart/ombry-voice.desktop"_s;
        // Clears whatever the row before left behind.
        QFile::remove(path);
        if (!entry.isNull())
            QVERIFY(TestEnv::writeFile(path, entry));
        // Leaving and reopening the general tab rebuilds it, so the switch reads the entry as it
        // is now.
        QVERIFY(openTab(u"Dictée"_s));
        QVERIFY(openTab(u"Général"_s));
        QVERIFY(reader_.find(u"check box"_s, label));
        QCOMPARE(checked(reader_.find(u"check box"_s, label, 0)), on);

        // The log size before the flip, so only lines written afterwards are searched below.
        const qsizetype logged = TestEnv::readFile(Log::path()).size();
        QVERIFY(reader_.act(u"check box"_s, label, u"Toggle"_s));
        QVERIFY(TestEnv::waitForState([&] { return checked(reader_.find(u"check box"_s, label, 0)) == !on; }));
        const QByteArray written = TestEnv::readFile(path);
        // Turning off must remove the file or mark it hidden; turning on must write an entry with
        // an Exec line and no Hidden line.
        if (on)
            QVERIFY(written.isEmpty() || written.contains("\nHidden=true"));
        else
            QVERIFY(written.contains("Exec=") && !written.contains("Hidden=true"));
        // The log must record the new value, false after turning off and true after turning on.
        QVERIFY(TestEnv::readFile(Log::path()).mid(logged).contains(on ? "démarrage auto: false" : "démarrage auto: true"));
    }

    void themeAndLanguage()
    {
        QVERIFY(openTab(u"Général"_s));
        QVERIFY(press(u"page tab"_s, u"Sombre"_s));
        QVERIFY(prefBecomes(u"theme"_s, u"dark"_s));
        // The theme switch is itself made of page-tab nodes.
        QTRY_VERIFY(checked(reader_.find(u"page tab"_s, u"Sombre"_s, 0)));
        QQuickWindow *w = root_->mainWindow()->window();
        // Samples a pixel at the centre near the bottom edge; QColor lightness runs 0–255, so
        // below 100 reads as dark and above 150 as light.
        QTRY_VERIFY(Screenshots::scene(w).pixelColor(w->width() / 2, w->height() - 20).lightness() < 100);
        QVERIFY(press(u"page tab"_s, u"Clair"_s));
        QVERIFY(prefBecomes(u"theme"_s, u"light"_s));
        QTRY_VERIFY(Screenshots::scene(w).pixelColor(w->width() / 2, w->height() - 20).lightness() > 150);

        // The language is chosen from a picker, stored as its code and shown by its label.
        QVERIFY(pick(u"Langue"_s, u"Anglais"_s));
        QVERIFY(prefBecomes(u"language"_s, u"en"_s));
        QCOMPARE(shownBy(u"combo box"_s, u"Langue"_s), u"Anglais"_s);
    }

    void microphoneIsStoredBySourceName()
    {
        QVERIFY(openTab(u"Général"_s));
        // The absent device shows no entry, and is still stored.
        QCOMPARE(shownBy(u"combo box"_s, u"Micro"_s, 3000), u"—"_s);
        QVERIFY(press(u"combo box"_s, u"Micro"_s));
        // The first entry gives the role shared by the list entries.
        const auto first = reader_.find(QString(), u"Micro du système"_s);
        QVERIFY(first);
        QStringList entries;
        // Keeps only entries that are showing, in list order.
        for (const AtspiReader::Node &n : reader_.all(first->role))
            if (n.showing())
                entries << n.name;
        // Read while the list is open, to check the stored id against the real sources.
        const QStringList present = sources();
        QVERIFY2(entries.size() >= 2, qPrintable(entries.join(u", ")));
        QCOMPARE(entries.first(), u"Micro du système"_s);
        // The first entry is the system microphone; the second is the first real device.
        const QString device = entries.at(1);
        QVERIFY(press(first->role, device));
        // The stored value must be a source name from the listing, not the shown label, and must
        // replace the missing id.
        QVERIFY(TestEnv::waitForState([&] {
            const QString uid = prefs().value(u"microphoneUID"_s).toString();
            return uid != u"gone-device"_s && present.contains(uid);
        }));
        QTRY_COMPARE(shownBy(u"combo box"_s, u"Micro"_s), device);

        // Choosing the system microphone removes the key instead of storing a value.
        QVERIFY(pick(u"Micro"_s, u"Micro du système"_s));
        QVERIFY(TestEnv::waitForState([] { return !prefs().contains(u"microphoneUID"_s); }));
    }

    void dictationKeyRestartsTheMonitorOnce()
    {
        QVERIFY(openTab(u"Général"_s));
        // The count before the change; exactly one new monitor line must follow a single key
        // change.
        const int before = tapLines();
        QVERIFY(pick(u"Touche"_s, u"Super droit"_s));
        QVERIFY(prefBecomes(u"key"_s, u"rightCommand"_s));
        QVERIFY(TestEnv::waitForState([&] { return tapLines() == before + 1; }));
        // Puts the key back through the settings object and restarts the monitor directly, outside
        // the page.
        TestEnv::settings()->setKey(DictationKey::RightControl);
        root_->controller()->hotkey().restart();
    }

    void engineCardWithoutKeysOrLocalServer()
    {
        QVERIFY(openTab(u"Dictée"_s));
        // The local rewrite, the default, with no local server.
        TestEnv::settings()->setRewriteEngine(RewriteEngine::Local);
        QVERIFY(reader_.find(u"label"_s, u"Modèle local · non disponible"_s));
        QVERIFY(reader_.find(u"label"_s, u"0,050 $ / 1 000 dictées"_s));
        QVERIFY(press(u"push button"_s, u"Changer transcription"_s));
        QVERIFY(pick(u"Moteur de transcription"_s, u"Reconnaissance locale, sur cet ordinateur · gratuit"_s));
        // The local recognition entry is stored under the internal name "apple".
        QVERIFY(prefBecomes(u"transcriptionEngine"_s, u"apple"_s));
        QVERIFY(reader_.find(u"label"_s, u"Gratuit"_s));
        QVERIFY(reader_.find(u"label"_s, u"Reconnaissance locale · sur cet ordinateur"_s, 0));
        // The editor closes with "OK" and does not come back with the tab.
        QVERIFY(press(u"push button"_s, u"OK"_s));
        QVERIFY(TestEnv::waitForState([&] { return !reader_.find(u"combo box"_s, u"Moteur de transcription"_s, 0); }));
        // Back to the engine initTestCase chose, for the tests after this one.
        TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);
    }

    // An editor left open goes with its tab; one editor is open at a time.
    void tabContentIsBuiltAfresh()
    {
        QVERIFY(openTab(u"Dictée"_s));
        QVERIFY(press(u"push button"_s, u"Changer transcription"_s));
        QVERIFY(reader_.find(u"combo box"_s, u"Moteur de transcription"_s));
        // Opening the second editor must close the first: one editor at a time.
        QVERIFY(press(u"push button"_s, u"Changer reformulation"_s));
        QVERIFY(reader_.find(u"combo box"_s, u"Moteur de reformulation"_s));
        QVERIFY(TestEnv::waitForState([&] { return !reader_.find(u"combo box"_s, u"Moteur de transcription"_s, 0); }));
        // The first editor's button is back once its editor is gone.
        QVERIFY(reader_.find(u"push button"_s, u"Changer transcription"_s, 0));
        // The engine card must grow with the open editor, clearing the group below it.
        QVERIFY(cardHolds(u"label"_s, u"Coût estimé"_s, u"Pendant que tu parles"_s));
        shoot(u"settings-engine-editor"_s);

        // Leaving and coming back rebuilds the tab, so no editor and no "OK" remain.
        QVERIFY(openTab(u"Général"_s));
        QVERIFY(openTab(u"Dictée"_s));
        QVERIFY(reader_.find(u"push button"_s, u"Changer reformulation"_s));
        QVERIFY(reader_.find(u"push button"_s, u"Changer transcription"_s, 0));
        QVERIFY(!reader_.find(u"combo box"_s, u"Moteur de reformulation"_s, 0));
        QVERIFY(!reader_.find(u"push button"_s, u"OK"_s, 0));
    }

    // A stored value that no control offers is shown as it can be and kept
    // until the user chooses.
    void storedValuesOutsideTheChoicesSurvive_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("key");
        // Stored values are compared as JSON; the typing speed is a number, the other two are
        // strings.
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("shown");
        // A picker shows "—" for a value it does not offer; the text field shows the number as it
        // is.
        QTest::newRow("unknown target") << u"Correction et traduction"_s << u"combo box"_s << u"Traduire la sélection"_s
                                        << u"translateTarget"_s << QJsonValue(u"klingon"_s) << u"—"_s;
        QTest::newRow("absent microphone") << u"Général"_s << u"combo box"_s << u"Micro"_s << u"microphoneUID"_s
                                           << QJsonValue(u"gone-device"_s) << u"—"_s;
        QTest::newRow("typing speed out of the buttons' range")
            << u"Avancé"_s << u"text"_s << u"Ma vitesse au clavier"_s << u"typingWPM"_s << QJsonValue(500) << u"500"_s;
    }

    void storedValuesOutsideTheChoicesSurvive()
    {
        QFETCH(QString, tab);
        QFETCH(QString, role);
        QFETCH(QString, control);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, shown);
        AppSettings *settings = TestEnv::settings();
        // Each key has its own setter; any key not matched above is treated as the typing speed.
        if (key == u"translateTarget"_s)
            settings->setTranslateTarget(value.toString());
        else if (key == u"microphoneUID"_s)
            settings->setMicrophoneUID(value.toString());
        else
            settings->setTypingWPM(value.toInt());
        // The value must reach the file before the tab is built.
        QVERIFY(prefBecomes(key, value));
        // Opening another tab and then the target builds the target afresh with the stored value.
        QVERIFY(openTab(u"Compte"_s));
        QVERIFY(openTab(tab));
        QVERIFY(TestEnv::waitForState([&] {
            const auto node = reader_.find(role, control, 0);
            // Pickers show their value as a description, text fields as text, so either is
            // accepted.
            return node && (node->description == shown || node->text == shown);
        }));
        // Leaving the tab must not write a value chosen by the control over the stored one.
        QVERIFY(openTab(u"Compte"_s));
        QCOMPARE(prefs().value(key), value);
    }

    void scopeChips_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<int>("expected");
        // Chip i has bit 1 << i: spelling 1, grammar 2, punctuation 4, capitals 8, style 16. So 15
        // with style added gives 31, and 31 less spelling gives 30.
        QTest::newRow("style added") << 15 << u"Style plus fluide"_s << 31;
        QTest::newRow("spelling removed") << 31 << u"Orthographe"_s << 30;
        // With punctuation alone (4), pressing it keeps 4: at least one chip stays marked.
        // Capitals added to 4 give 12.
        QTest::newRow("the last chip stays") << 4 << u"Ponctuation"_s << 4;
        QTest::newRow("added to the last") << 4 << u"Majuscules et espaces"_s << 12;
    }

    void scopeChips()
    {
        QFETCH(int, scope);
        QFETCH(QString, chip);
        QFETCH(int, expected);
        const QStringList chips{u"Orthographe"_s, u"Grammaire et accords"_s, u"Ponctuation"_s,
                                u"Majuscules et espaces"_s, u"Style plus fluide"_s};
        // The chip's bit follows its place in the list above.
        const int bit = 1 << chips.indexOf(chip);
        QVERIFY(openTab(u"Correction et traduction"_s));
        // Set raw, so the chips start from a value no press produced.
        TestEnv::settings()->setCorrectionScopeRaw(scope);
        // The chip must show the starting bit before it is pressed.
        QVERIFY(TestEnv::waitForState([&] { return checked(reader_.find(u"check box"_s, chip, 0)) == bool(scope & bit); }));
        QVERIFY(press(u"check box"_s, chip));
        QVERIFY(prefBecomes(u"correctionScope"_s, expected));
        // Afterwards the chip shows the bit of the expected value, so the chip that stays is still
        // checked.
        QVERIFY(TestEnv::waitForState([&] { return checked(reader_.find(u"check box"_s, chip, 0)) == bool(expected & bit); }));
    }

    void appsPickerListsSeenApplicationsByName()
    {
        QVERIFY(openTab(u"Correction et traduction"_s));
        // Scrolls so the chips at the page's end reach the reader.
        scrollPageToEnd();
        // Waits for the chip of the marked id with no records, the last to be derived.
        QVERIFY(TestEnv::waitForState([&] {
            for (const AtspiReader::Node &n : reader_.all(u"check box"_s))
                if (n.name == u"Zulip"_s)
                    return true;
            return false;
        }));
        // Capitals before lower case, accented capitals last; the oldest record's
        // name wins, a correction's over a dictation's; no record without an id,
        // nor ourselves; a marked id without records is named after its last part.
        const QStringList expected{u"KWrite"_s, u"Zulip"_s, u"firefox"_s, u"Éditeur de texte"_s};
        // In tree order the switches of the proofreading group come first.
        QStringList shown;
        QStringList marked;
        for (const AtspiReader::Node &n : reader_.all(u"check box"_s)) {
            shown << n.name;
            if (n.states.contains(u"checked"_s))
                marked << n.name;
        }
        QVERIFY(shown.contains(u"Modèle local"_s));
        // Keeps only the check boxes after "Modèle local", the last switch of the proofreading
        // group, which are the chips.
        shown = shown.mid(shown.indexOf(u"Modèle local"_s) + 1);
        // Order and content are both compared, so an extra or missing chip fails.
        QCOMPARE(shown, expected);
        // The id stored in initTestCase shows as marked; the seeded record's chip does not.
        QVERIFY(marked.contains(u"Zulip"_s));
        QVERIFY(!marked.contains(u"firefox"_s));
        shoot(u"settings-apps-picker"_s);

        // The chips may lie below the window: pressed where the reader finds them.
        const auto chip = [&](const QString &name) {
            // Scans all check boxes rather than looking one up by name, which would miss a chip
            // below the window.
            for (const AtspiReader::Node &n : reader_.all(u"check box"_s))
                if (n.name == name)
                    return std::optional<AtspiReader::Node>(n);
            return std::optional<AtspiReader::Node>();
        };
        const auto pressChip = [&](const QString &name) {
            const auto node = chip(name);
            // Acts on the node found, not by role and name.
            return node && reader_.act(*node, u"Press"_s);
        };
        QVERIFY(pressChip(u"firefox"_s));
        // The new id goes after the one already stored.
        QVERIFY(prefBecomes(u"translateApps"_s, QJsonArray{u"com.example.Zulip"_s, u"org.mozilla.firefox"_s}));
        QVERIFY(TestEnv::waitForState([&] { return checked(chip(u"firefox"_s)); }));
        // Unmarked with no record left, the chip goes.
        QVERIFY(pressChip(u"Zulip"_s));
        QVERIFY(prefBecomes(u"translateApps"_s, QJsonArray{u"org.mozilla.firefox"_s}));
        QVERIFY(TestEnv::waitForState([&] { return !chip(u"Zulip"_s); }));
        QVERIFY(pressChip(u"firefox"_s));
        // Unmarking the last chip leaves an empty array; this record's chip stays, since it has
        // records.
        QVERIFY(TestEnv::waitForState([] { return prefs().value(u"translateApps"_s).toArray().isEmpty(); }));
    }

    void recorderRefusesAndStoresAShortcut()
    {
        QVERIFY(openTab(u"Correction et traduction"_s));
        const QString name = u"Raccourci de correction"_s;
        // Double copy hides the recorder; "Personnalisé" brings it.
        QVERIFY(checked(reader_.find(u"page tab"_s, u"Ctrl+C deux fois"_s)));
        QVERIFY(!reader_.find(u"push button"_s, name, 0));
        QVERIFY(press(u"page tab"_s, u"Personnalisé"_s));
        // Choosing "Personnalisé" turns double copy off in the file, which brings the recorder.
        QVERIFY(prefBecomes(u"correctionDoubleCopy"_s, false));
        QVERIFY(reader_.find(u"push button"_s, name));
        QQuickWindow *w = root_->mainWindow()->window();
        // Synthesized keys go to the active window, so the window is activated before recording.
        w->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w));
        // The recorder button shows its shortcut or its prompt as a description.
        const auto title = [&] { return shownBy(u"push button"_s, name); };

        // Escape keeps the old shortcut.
        QVERIFY(press(u"push button"_s, name));
        QTRY_COMPARE(title(), u"Tape ton raccourci…"_s);
        QVERIFY(DesktopTools::key(u"Escape"_s));
        // The default shortcut comes back unchanged.
        QTRY_COMPARE(title(), u"Ctrl+Alt+C"_s);

        QVERIFY(press(u"push button"_s, name));
        QTRY_COMPARE(title(), u"Tape ton raccourci…"_s);
        // Each refused combination must leave the recorder waiting.
        for (const QString &refused : {u"ctrl+KP_1"_s, u"ctrl+v"_s, u"ctrl+alt+v"_s})
            QVERIFY(DesktopTools::key(refused));
        // Modifiers pressed and released with no other key, which must record nothing.
        DesktopTools::run(u"xdotool"_s, {u"keydown"_s, u"ctrl"_s, u"keydown"_s, u"alt"_s, u"keyup"_s, u"alt"_s,
                                         u"keyup"_s, u"ctrl"_s});
        QVERIFY(reader_.find(u"label"_s, u"Raccourci réservé"_s));
        // The hint shows after the last key, so every key above has been handled.
        QCOMPARE(title(), u"Tape ton raccourci…"_s);
        // With 8 as default, this passes whether the key is absent or holds 8, so nothing refused
        // was stored.
        QCOMPARE(prefs().value(u"correctionKeyCode"_s).toInt(8), 8);
        // Recording is still running after all refused keys.
        QVERIFY(root_->controller()->hotkey().recording());

        QVERIFY(DesktopTools::key(u"ctrl+shift+k"_s));
        QVERIFY(prefBecomes(u"correctionLabel"_s, u"⌃⇧K"_s));
        // Key code 40 and modifiers 393216 are what is stored for Ctrl+Maj+K; 393216 equals the
        // 0x60000 written for Ctrl+Maj+J below.
        QCOMPARE(prefs().value(u"correctionKeyCode"_s).toInt(), 40);
        QCOMPARE(prefs().value(u"correctionModifiers"_s).toInteger(), 393216);
        QTRY_COMPARE(title(), u"Ctrl+Maj+K"_s);
        // Recording ends once a shortcut is accepted.
        QVERIFY(!root_->controller()->hotkey().recording());
        QVERIFY(!reader_.find(u"label"_s, u"Déjà pris par une autre application"_s, 0));
    }

    // The shortcut just recorded is grabbed: pressed over a selection in another
    // application, it corrects the selection in place.
    void recordedShortcutCorrectsASelection()
    {
        // Depends on the shortcut stored by the recorder test.
        QCOMPARE(prefs().value(u"correctionLabel"_s).toString(), u"⌃⇧K"_s);
        TestEnv::settings()->setRewriteEngine(RewriteEngine::OpenRouter);
        // A separate editor program, so the shortcut fires over another application's selection.
        DesktopTools::Editor editor;
        QVERIFY(editor.start());
        QVERIFY(editor.send(u"set Il a mangé des pomme hier"_s));
        // Selects the whole text before the shortcut is pressed.
        QVERIFY(editor.send(u"select-editor"_s));
        QVERIFY(DesktopTools::key(u"ctrl+shift+k"_s));
        // A fragment (no final stop) gets none added.
        QVERIFY2(TestEnv::waitForState([&] { return editor.text() == u"Il a mangé des pommes hier"_s; }),
                 qPrintable(editor.text() + u"\n"_s + QString::fromUtf8(TestEnv::readFile(Log::path()).right(2000))));
        // Waits for the controller to return to idle before the store is read.
        QVERIFY(TestEnv::waitForState([] {
            return TestEnv::own<DictationController>()->state() == DictationController::State::Idle;
        }));
        // The newest correction is first in the store and keeps the text as it was before
        // correction.
        QCOMPARE(TestEnv::store()->fixes().first().original, u"Il a mangé des pomme hier"_s);
    }

    // A combination another program holds cannot fire: the recorder says so,
    // and a new recording takes the hint away.
    void shortcutHeldByAnotherProgram()
    {
        QVERIFY(openTab(u"Correction et traduction"_s));
        const QString name = u"Raccourci de correction"_s;
        QVERIFY(reader_.find(u"push button"_s, name));
        QProcess holder;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A helper program that holds Ctrl+Shift+J before the shortcut is changed to it.
        holder.start(QStringLiteral(OMBRY_TEST_BIN_DIR "/key_holder"), {u"j"_s, u"control"_s, u"shift"_s});
        QVERIFY(holder.waitForStarted(TestEnv::kStateBoundMs));
        // Closes the helper's input, then kills it if it has not exited within 3 s, however the
        // test ends.
        auto stopHolder = qScopeGuard([&holder] {
            holder.closeWriteChannel();
            if (!holder.waitForFinished(3000))
                holder.kill();
        });
        QVERIFY(TestEnv::waitForState([&] { return holder.canReadLine() || holder.waitForReadyRead(TestEnv::kStateBoundMs); }));
        // The helper's first line must be "ready" before the shortcut is set.
        QCOMPARE(holder.readLine(), QByteArray("ready\n"));

        AppSettings *settings = TestEnv::settings();
        // The three values are set directly, as a recording would store them.
        settings->setCorrectionKeyCode(38); // J
        settings->setCorrectionModifiers(0x60000);
        settings->setCorrectionLabel(u"⌃⇧J"_s);
        QVERIFY2(reader_.find(u"label"_s, u"Déjà pris par une autre application"_s),
                 qPrintable(reader_.texts().join(u" | "_s)));
        // The monitor logs the refused grab as well as the page showing it.
        QVERIFY(TestEnv::readFile(Log::path()).contains("hotkey: raccourci Ctrl+Maj+J déjà pris par une autre application"));
        QCOMPARE(shownBy(u"push button"_s, name), u"Ctrl+Maj+J"_s);
        // The hint row must not make the card run into the group below.
        QVERIFY(cardHolds(u"check box"_s, u"Style plus fluide"_s, u"Relecture"_s));
        shoot(u"settings-shortcut-taken"_s);

        QQuickWindow *w = root_->mainWindow()->window();
        w->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY(press(u"push button"_s, name));
        QTRY_COMPARE(shownBy(u"push button"_s, name), u"Tape ton raccourci…"_s);
        // A new recording of a free combination replaces the held one and takes the hint away.
        QVERIFY(DesktopTools::key(u"ctrl+shift+k"_s));
        QVERIFY(prefBecomes(u"correctionLabel"_s, u"⌃⇧K"_s));
        QCOMPARE(prefs().value(u"correctionKeyCode"_s).toInt(), 40);
        QTRY_COMPARE(shownBy(u"push button"_s, name), u"Ctrl+Maj+K"_s);
        QVERIFY(TestEnv::waitForState([&] {
            return !reader_.find(u"label"_s, u"Déjà pris par une autre application"_s, 0);
        }));
    }

    // Quitting and starting again opens the settings on the tab chosen last.
    void chosenTabComesBackAfterARestart()
    {
        QVERIFY(openTab(u"Avancé"_s));
        QVERIFY(prefBecomes(u"settingsTab"_s, u"advanced"_s));

        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A second instance of the program, started on the same home, so it reads the same
        // settings file.
        app.start(QStringLiteral(OMBRY_BINARY), {});
        QVERIFY(app.waitForStarted(TestEnv::kStateBoundMs));
        // Stops the second program, however the test ends: SIGTERM first, then a kill after 10 s.
        auto stop = qScopeGuard([&app] {
            ::kill(pid_t(app.processId()), SIGTERM);
            if (!app.waitForFinished(10000))
                app.kill();
        });
        // Bound to the second process's id, since both programs share the name.
        const AtspiReader other(u"Ombry Voice"_s, app.processId());
        QVERIFY(other.find(u"page tab"_s, u"Réglages"_s));
        // Opens the settings page from the navigation in the second program.
        QVERIFY(press(other, u"page tab"_s, u"Réglages"_s));
        // The second program opens on the tab stored by the first.
        QVERIFY(TestEnv::waitForState([&] { return checked(other.find(u"page tab"_s, u"Avancé"_s, 0)); }));
        QVERIFY(!checked(other.find(u"page tab"_s, u"Général"_s, 0)));
        // The guard is dismissed so the program is stopped in order here and its exit is checked.
        stop.dismiss();
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(TestEnv::kStateBoundMs));
        // SIGTERM must end the program with exit code 0.
        QCOMPARE(app.exitCode(), 0);
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("name");
        QTest::newRow("general") << u"Général"_s << u"settings-general"_s;
        QTest::newRow("dictation") << u"Dictée"_s << u"settings-dictation"_s;
        QTest::newRow("correction") << u"Correction et traduction"_s << u"settings-correction"_s;
    }

    void screenshots()
    {
        QFETCH(QString, tab);
        QFETCH(QString, name);
        QVERIFY(openTab(tab));
        QQuickWindow *w = root_->mainWindow()->window();
        const QStringList paths = Screenshots::inBothThemes(name, [w] { return Screenshots::scene(w); });
        // One path per theme, and neither empty.
        QCOMPARE(paths.size(), 2);
        QVERIFY(!paths.contains(QString()));
    }
};

OMBRY_TEST_APP_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
