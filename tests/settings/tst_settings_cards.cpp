/*
 * Checks the logic behind the settings cards. PermissionsModel picks a sound settings program,
 * builds route lines that describe and advise on each session route and portal answer, and polls
 * permissions asynchronously. ApiKeysModel and OnboardingKey store keys through KeyStore, and
 * HelpModel parses the typing speed and exports the journal. Outside inputs are injected in every
 * case: an installed-program lambda, a permission probe, a temporary key file, environment
 * variables, or a local HTTP service.
 */
#include "fakes/FakeHttpService.h"
#include "model/KeyStore.h"
#include "platform/SessionRoutes.h"
#include "settings/OnboardingKey.h"
#include "settings/SettingsCards.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

// Routes and the portal answer state travel through data columns, so both need metatype
// declarations.
Q_DECLARE_METATYPE(SessionRoutes::Routes)
Q_DECLARE_METATYPE(DesktopAnswers::State)

class TestSettingsCards : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsProgram_data()
    {
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        // all lists every program the finder can report; rows that shrink the list show what is
        // chosen in its place.
        const QStringList all{u"gnome-control-center"_s, u"systemsettings"_s, u"cinnamon-settings"_s, u"pavucontrol"_s};
        // The desktop is given as a colon list, ubuntu:GNOME, yet GNOME's tool is still chosen
        // with its sound panel.
        QTest::newRow("gnome") << u"ubuntu:GNOME"_s << u"microphone"_s << all << u"gnome-control-center"_s
                               << QStringList{u"sound"_s};
        QTest::newRow("kde") << u"KDE"_s << u"systemAudio"_s << all << u"systemsettings"_s
                             << QStringList{u"kcm_pulseaudio"_s};
        QTest::newRow("cinnamon") << u"X-Cinnamon"_s << u"microphone"_s << all << u"cinnamon-settings"_s
                                  << QStringList{u"sound"_s};
        // Any other desktop, or none, falls back to pavucontrol, with tab 4 for the microphone and
        // tab 2 for system audio.
        QTest::newRow("other desktop, input tab") << u"XFCE"_s << u"microphone"_s << all << u"pavucontrol"_s
                                                  << QStringList{u"--tab=4"_s};
        QTest::newRow("recording tab") << QString() << u"systemAudio"_s << all << u"pavucontrol"_s
                                       << QStringList{u"--tab=2"_s};
        // When the desktop's own tool is missing, pavucontrol is still used. With nothing
        // installed the program is empty, and accessibility gets no program even when everything
        // is installed.
        QTest::newRow("gnome tool missing") << u"GNOME"_s << u"microphone"_s << QStringList{u"pavucontrol"_s}
                                            << u"pavucontrol"_s << QStringList{u"--tab=4"_s};
        QTest::newRow("nothing installed") << u"GNOME"_s << u"microphone"_s << QStringList{} << QString()
                                           << QStringList{};
        QTest::newRow("accessibility never") << u"GNOME"_s << u"accessibility"_s << all << QString() << QStringList{};
    }
    void settingsProgram()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, which);
        QFETCH(QStringList, installed);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        // The finder lambda is how settingsCommand learns what is installed, so each row decides
        // that for itself.
        const auto launch = PermissionsModel::settingsCommand(
            desktop, which, [&](const QString &name) { return installed.contains(name); });
        QCOMPARE(launch.program, program);
        QCOMPARE(launch.arguments, arguments);
    }

    // The poll runs elsewhere and reports changes only.
    void routeAdvice_data()
    {
        using namespace SessionRoutes;
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<Routes>("routes");
        QTest::addColumn<bool>("accessibilityBus");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("advice"); // each must appear; none: no advice
        // Two route sets are reused below, sway's and GNOME's as choose gives them; rows that need
        // other routes spell their Routes out.
        const Routes sway{Keys::Actions, Typing::VirtualKeyboard, Clipboard::DataControl, Front::ForeignToplevel};
        const Routes gnome{Keys::Portal, Typing::RemoteDesktop, Clipboard::XwaylandBridge, Front::Accessibility};
        // The input-group command is expected in several of the advice texts below.
        const QString input = u"sudo usermod -aG input $USER"_s;

        // For sway the advice gives two bindsym lines for Control_R: the press starts dictation
        // without repeat, and the release ends it. The program path is single-quoted because it
        // contains a space.
        QTest::newRow("sway: its binding lines")
            << u"sway"_s << sway << false << u"Touches"_s << u"raccourcis du compositeur (ombry-voice --action)"_s
            << QStringList{u"\nbindsym --no-repeat Control_R exec '/opt/Ombry Voice/ombry-voice' --action dictee-debut\n"_s,
                           u"\nbindsym --release Control_R exec '/opt/Ombry Voice/ombry-voice' --action dictee-fin\n"_s, input};
        // Hyprland gets the same start and end pair in its own bind and bindr syntax.
        QTest::newRow("Hyprland without its portal")
            << u"Hyprland"_s << sway << false << u"Touches"_s << u"raccourcis du compositeur (ombry-voice --action)"_s
            << QStringList{u"\nbind = , Control_R, exec, '/opt/Ombry Voice/ombry-voice' --action dictee-debut\n"_s,
                           u"\nbindr = , Control_R, exec, '/opt/Ombry Voice/ombry-voice' --action dictee-fin\n"_s};
        // Here the keys route is Actions under a GNOME desktop. The advice points to custom
        // shortcuts and names the single dictee-basculer action, not a start and end pair.
        QTest::newRow("GNOME before 48: a toggle, bound on press")
            << u"ubuntu:GNOME"_s << Routes{Keys::Actions, Typing::RemoteDesktop, Clipboard::XwaylandBridge,
                                           Front::Accessibility}
            << true << u"Touches"_s << u"raccourcis du compositeur (ombry-voice --action)"_s
            << QStringList{u"Raccourcis personnalisés"_s, u"« '/opt/Ombry Voice/ombry-voice' --action dictee-basculer »"_s, input};
        // An unrecognised compositor still gets generic advice, naming the end action to run on
        // release.
        QTest::newRow("unknown compositor")
            << u"labwc:wlroots"_s << sway << false << u"Touches"_s << u"raccourcis du compositeur (ombry-voice --action)"_s
            << QStringList{u"« '/opt/Ombry Voice/ombry-voice' --action dictee-fin » à son relâchement"_s};
        // Even on the portal route, the advice mentions the Ctrl+C twice series together with the
        // input-group command.
        QTest::newRow("portal: the copy series needs the input group")
            << u"KDE"_s << gnome << true << u"Touches"_s << u"portail des raccourcis globaux"_s
            << QStringList{u"Ctrl+C deux fois"_s, input};
        // Keys read through evdev leave nothing better to suggest, so the advice must be empty,
        // which routeAdvice checks when the list is empty.
        QTest::newRow("keyboards read directly: nothing better")
            << u"sway"_s << Routes{Keys::Evdev, Typing::Uinput, Clipboard::DataControl, Front::ForeignToplevel}
            << false << u"Touches"_s << u"claviers lus directement (groupe input)"_s << QStringList{};
        QTest::newRow("portal typing: its dialog")
            << u"GNOME"_s << gnome << true << u"Saisie"_s << u"portail Bureau à distance"_s
            << QStringList{u"permission de contrôler le clavier"_s};
        // With no typing route, the route text itself says to paste with Ctrl+V. The advice then
        // depends on the desktop: GNOME's portal package, or for river a udev rule that gives the
        // input group access to uinput.
        QTest::newRow("GNOME without a typing route: its portal")
            << u"GNOME"_s << Routes{Keys::Portal, Typing::None, Clipboard::XwaylandBridge, Front::Accessibility}
            << true << u"Saisie"_s << u"aucune : le texte reste dans le presse-papiers, colle-le avec Ctrl+V"_s
            << QStringList{u"xdg-desktop-portal-gnome"_s};
        QTest::newRow("wlroots without a typing route: uinput")
            << u"river"_s << Routes{Keys::Actions, Typing::None, Clipboard::DataControl, Front::ForeignToplevel}
            << false << u"Saisie"_s << u"aucune : le texte reste dans le presse-papiers, colle-le avec Ctrl+V"_s
            << QStringList{u"KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\""_s, input};
        QTest::newRow("virtual keyboard: nothing better")
            << u"sway"_s << sway << false << u"Saisie"_s << u"clavier virtuel du compositeur"_s << QStringList{};
        QTest::newRow("Xwayland's clipboard") << u"GNOME"_s << gnome << true << u"Presse-papiers"_s
                                              << u"pont de Xwayland"_s << QStringList{};
        // Whether the accessibility bus is present decides if the front-window line advises
        // at-spi2-core.
        QTest::newRow("no accessibility bus")
            << u"GNOME"_s << gnome << false << u"Application au premier plan"_s << u"bus d'accessibilité"_s
            << QStringList{u"at-spi2-core"_s};
        QTest::newRow("accessibility bus") << u"GNOME"_s << gnome << true << u"Application au premier plan"_s
                                           << u"bus d'accessibilité"_s << QStringList{};
        QTest::newRow("compositor's window list")
            << u"sway"_s << sway << false << u"Application au premier plan"_s
            << u"liste des fenêtres du compositeur"_s << QStringList{};
    }

    void routeAdvice()
    {
        QFETCH(QString, desktop);
        QFETCH(SessionRoutes::Routes, routes);
        QFETCH(bool, accessibilityBus);
        QFETCH(QString, service);
        QFETCH(QString, route);
        QFETCH(QStringList, advice);
        // Only the desktop and the accessibility flag come from the row, and the routes are taken
        // from the row rather than from choose, so any routes can be paired with any desktop.
        SessionRoutes::Offer offer;
        offer.x11 = offer.wayland = true;
        offer.accessibilityBus = accessibilityBus;
        offer.desktop = desktop;
        // The program path passed here is the one the expected binding lines quote.
        const QList<PermissionsModel::RouteLine> lines = PermissionsModel::routeLines(routes, offer, u"/opt/Ombry Voice/ombry-voice"_s);
        QStringList services;
        for (const auto &line : lines)
            services << line.service;
        // In every row the four lines come in the order keys, typing, clipboard, front window, so
        // a row's service is found by its index.
        QCOMPARE(services, (QStringList{u"Touches"_s, u"Saisie"_s, u"Presse-papiers"_s, u"Application au premier plan"_s}));
        const PermissionsModel::RouteLine line = lines.at(services.indexOf(service));
        QCOMPARE(line.route, route);
        if (advice.isEmpty())
            QVERIFY2(line.advice.isEmpty(), qPrintable(line.advice));
        // A newline is appended before matching, so expected parts that end in a newline also
        // match at the end of the advice.
        for (const QString &part : advice)
            QVERIFY2(QString(line.advice + u'\n').contains(part), qPrintable(line.advice));
    }

    // What the portals answered changes what the card says: GNOME's and KDE's
    // words follow the desktop in front, whichever portal backend answered.
    void portalAnswers_data()
    {
        using namespace SessionRoutes;
        using DesktopAnswers::Shortcuts;
        using DesktopAnswers::Typing;
        QTest::addColumn<QString>("desktop");
        QTest::addColumn<QString>("service");
        QTest::addColumn<DesktopAnswers::State>("answers");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("advice");
        QTest::addColumn<QStringList>("notSaid");
        // Where shortcuts are not bound through the portal, the advice must name the toggle and
        // cancel commands and the desktop's settings path.
        const QString toggle = u"« '/opt/Ombry Voice/ombry-voice' --action dictee-basculer »"_s;
        const QString cancel = u"« '/opt/Ombry Voice/ombry-voice' --action annuler »"_s;
        const QString gnomePath = u"Paramètres › Clavier › Voir et personnaliser les raccourcis › Raccourcis personnalisés"_s;
        const QString kdePath = u"Configuration du système › Raccourcis"_s;
        // State holds the shortcuts answer, the typing answer and a third flag, which is true only
        // in the row where the typing grant is kept.
        QTest::newRow("KDE bound nothing")
            << u"KDE"_s << u"Touches"_s << DesktopAnswers::State{Shortcuts::Empty, Typing::NotAsked, false}
            << u"portail des raccourcis globaux (aucun raccourci enregistré)"_s
            << QStringList{u"sa réponse était vide"_s, kdePath, toggle, cancel}
            << QStringList{u"a accepté"_s, u"Ctrl+C deux fois"_s};
        QTest::newRow("KDE bound the dictation without a key")
            << u"KDE"_s << u"Touches"_s << DesktopAnswers::State{Shortcuts::Keyless, Typing::NotAsked, false}
            << u"portail des raccourcis globaux (dictée sans touche)"_s
            << QStringList{u"sans touche"_s, kdePath, toggle, cancel}
            << QStringList{u"a accepté"_s, u"sa réponse était vide"_s, u"Ctrl+C deux fois"_s};
        // The desktop name, not the portal backend, picks the settings path, so GNOME's path
        // appears and KDE's must not.
        QTest::newRow("GNOME with KDE's portal, refused: GNOME's way")
            << u"GNOME"_s << u"Touches"_s << DesktopAnswers::State{Shortcuts::Refused, Typing::NotAsked, false}
            << u"portail des raccourcis globaux (refusé)"_s << QStringList{u"a refusé"_s, gnomePath, toggle, cancel}
            << QStringList{kdePath};
        // Once the shortcuts are bound, the advice names the portal's cancel action and the Ctrl+C
        // series and must not fall back to --action commands.
        QTest::newRow("bound: how to cancel")
            << u"KDE"_s << u"Touches"_s << DesktopAnswers::State{Shortcuts::Bound, Typing::NotAsked, false}
            << u"portail des raccourcis globaux"_s
            << QStringList{u"a accepté"_s, u"« Annuler la dictée en cours »"_s, u"Ctrl+C deux fois"_s}
            << QStringList{u"--action"_s};
        // While the answer is pending, the advice announces a coming prompt and never claims
        // acceptance.
        QTest::newRow("not answered yet: no promise")
            << u"KDE"_s << u"Touches"_s << DesktopAnswers::State{Shortcuts::Pending, Typing::NotAsked, false}
            << u"portail des raccourcis globaux"_s << QStringList{u"va te demander"_s}
            << QStringList{u"a accepté"_s, u"une fois"_s};
        // A default-built State stands for typing not yet asked.
        QTest::newRow("typing not asked yet")
            << u"GNOME"_s << u"Saisie"_s << DesktopAnswers::State{}
            << u"portail Bureau à distance"_s << QStringList{u"À la première dictée"_s}
            << QStringList{u"elle est gardée"_s};
        // With Granted typing, the third flag chooses between this-run-only wording and kept
        // wording, and each of the two rows forbids the other's phrase.
        QTest::newRow("GNOME 43: granted for this run only")
            << u"GNOME"_s << u"Saisie"_s << DesktopAnswers::State{Shortcuts::Bound, Typing::Granted, false}
            << u"portail Bureau à distance"_s << QStringList{u"pour cette fois seulement"_s}
            << QStringList{u"garde cette permission"_s};
        QTest::newRow("granted and kept")
            << u"KDE"_s << u"Saisie"_s << DesktopAnswers::State{Shortcuts::Bound, Typing::Granted, true}
            << u"portail Bureau à distance"_s << QStringList{u"garde cette permission"_s}
            << QStringList{u"redemandera"_s};
        // A refusal adds (refusé) to the route and explains how to paste instead and how to ask
        // again.
        QTest::newRow("typing refused: how to allow it again")
            << u"GNOME"_s << u"Saisie"_s << DesktopAnswers::State{Shortcuts::Bound, Typing::Refused, false}
            << u"portail Bureau à distance (refusé)"_s
            << QStringList{u"colle-le avec Ctrl+V"_s, u"relance-le"_s} << QStringList{};
    }
    void portalAnswers()
    {
        QFETCH(QString, desktop);
        QFETCH(QString, service);
        QFETCH(DesktopAnswers::State, answers);
        QFETCH(QString, route);
        QFETCH(QStringList, advice);
        QFETCH(QStringList, notSaid);
        SessionRoutes::Offer offer;
        // Unlike routeAdvice, the routes here come from choose for an offer with both portals and
        // no data-control, so keys and typing take the portal routes.
        offer.x11 = offer.wayland = offer.accessibilityBus = true;
        offer.portalShortcuts = offer.portalRemoteDesktop = true;
        offer.desktop = desktop;
        const SessionRoutes::Routes routes = SessionRoutes::choose(offer);
        // This overload also takes the key's binding name, its display label and the portal
        // answers.
        const QList<PermissionsModel::RouteLine> lines = PermissionsModel::routeLines(
            routes, offer, u"/opt/Ombry Voice/ombry-voice"_s, u"Control_R"_s, u"Ctrl droit"_s, answers);
        // The line is found by service name here rather than by position.
        const auto line = std::find_if(lines.cbegin(), lines.cend(), [&](const auto &l) { return l.service == service; });
        QVERIFY(line != lines.cend());
        QCOMPARE(line->route, route);
        for (const QString &part : advice)
            QVERIFY2(line->advice.contains(part), qPrintable(line->advice));
        for (const QString &part : notSaid)
            QVERIFY2(!line->advice.contains(part), qPrintable(line->advice));
    }

    // An X11 session is as it always was: the card names no route.
    void routeAdviceOnX11()
    {
        // With only x11 and the bus set, choose gives X11 routes, and the short overload of
        // routeLines returns no lines at all.
        SessionRoutes::Offer offer;
        offer.x11 = offer.accessibilityBus = true;
        QVERIFY(PermissionsModel::routeLines(SessionRoutes::choose(offer), offer).isEmpty());
    }

    void pollReportsState()
    {
        PermissionsModel model;
        // The probe's three answers are microphone, accessibility and system audio, in that order,
        // as the getters below show. mic is atomic because the poll runs elsewhere and the result
        // is awaited with QTRY.
        std::atomic<bool> mic{true};
        model.setProbe([&mic] { return std::array<bool, 3>{mic.load(), false, true}; });
        QSignalSpy changed(&model, &PermissionsModel::changed);
        // checked stays false until the first answer arrives, and that answer emits changed once.
        QVERIFY(!model.checked());
        model.refresh();
        QTRY_COMPARE(changed.size(), 1);
        QVERIFY(model.checked());
        QVERIFY(model.microphone());
        QVERIFY(!model.accessibility());
        QVERIFY(model.systemAudio());
        // Changing one answer and refreshing again emits changed a second time.
        mic = false;
        model.refresh();
        QTRY_COMPARE(changed.size(), 2);
        QVERIFY(!model.microphone());
    }

    // A first answer that finds nothing granted is still news: the rows leave their
    // neutral look. A missing accessibility is explained without a press, and the
    // sound rows are offered where a settings program is installed.
    void firstAnswer_data()
    {
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<bool>("canOpenSound");
        QTest::addColumn<QString>("explanation");
        // With nothing granted and no settings program, the session explanation appears without
        // any press, and explanationChanged fires once.
        QTest::newRow("nothing granted, nothing installed")
            << false << QStringList{} << false << PermissionsModel::sessionExplanation();
        // With accessibility granted there is no explanation; sound can be opened only if a known
        // program is found, and xterm is not one.
        QTest::newRow("X11 session, pavucontrol") << true << QStringList{u"pavucontrol"_s} << true << QString();
        QTest::newRow("X11 session, nothing installed") << true << QStringList{u"xterm"_s} << false << QString();
    }
    void firstAnswer()
    {
        QFETCH(bool, accessibility);
        QFETCH(QStringList, installed);
        QFETCH(bool, canOpenSound);
        QFETCH(QString, explanation);
        PermissionsModel model;
        // Microphone and system audio are false in every row, yet changed still fires on this
        // first answer.
        model.setProbe([accessibility] { return std::array<bool, 3>{false, accessibility, false}; });
        model.setFinder([installed](const QString &name) { return installed.contains(name); });
        QSignalSpy changed(&model, &PermissionsModel::changed);
        QSignalSpy explained(&model, &PermissionsModel::explanationChanged);
        QVERIFY(model.explanation().isEmpty());
        model.refresh();
        QTRY_COMPARE(changed.size(), 1);
        QVERIFY(model.checked());
        QCOMPARE(model.canOpenSound(), canOpenSound);
        QCOMPARE(model.explanation(), explanation);
        // explanationChanged is expected once when an explanation appears and not at all when it
        // stays empty.
        QCOMPARE(explained.size(), explanation.isEmpty() ? 0 : 1);
    }

    void saveKey_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");
        // Blanks around the key are trimmed before storing. A control character or a tab inside
        // the key rejects it with Clé invalide, and a blank-only entry stores nothing without
        // reporting an error.
        QTest::newRow("blanks around") << QString() << u"  sk-or-v1-abcdef123456\n"_s << QString()
                                       << u"sk-or-v1-abcdef123456"_s;
        QTest::newRow("control inside") << QString() << u"sk-or\u0007-abcdef123456"_s << u"Clé invalide"_s << QString();
        QTest::newRow("tab inside") << QString() << u"sk-or\t-abcdef123456"_s << u"Clé invalide"_s << QString();
        QTest::newRow("blank, nothing stored") << QString() << u"   "_s << QString() << QString();
        // "Modifier" then "Enregistrer" without typing keeps the key.
        QTest::newRow("untouched field keeps the key")
            << u"sk-or-v1-kept5678"_s << QString() << QString() << u"sk-or-v1-kept5678"_s;
        // A typed key replaces the stored one.
        QTest::newRow("typed key replaces it")
            << u"sk-or-v1-kept5678"_s << u"sk-or-v1-new00000"_s << QString() << u"sk-or-v1-new00000"_s;
    }
    void saveKey()
    {
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        const QString file = dir.filePath(u"keys.json"_s);
        qunsetenv("OPENROUTER_API_KEY");
        KeyStore keys(file);
        if (!before.isEmpty())
            QVERIFY(keys.save(before, APIService::OpenRouter));
        ApiKeysModel model;
        model.setKeyStore(&keys);
        // save takes the service by its string id and returns a message that is empty on success.
        QCOMPARE(model.save(u"openRouter"_s, typed), message);
        QCOMPARE(keys.key(APIService::OpenRouter).value_or(QString()), stored);
        if (stored.isEmpty()) {
            QCOMPARE(model.shown(u"openRouter"_s), u"Absente"_s);
        } else {
            // A stored key is shown as four bullets and its last four characters, for example
            // ••••5678 for the kept key.
            QCOMPARE(model.shown(u"openRouter"_s), u"••••" + stored.right(4));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The file is JSON keyed by service id and must give no read permission to group or
            // others.
            QCOMPARE(QJsonDocument::fromJson(f.readAll()).object().value(u"openRouter"_s).toString(), stored);
            QCOMPARE(f.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        }
    }

    // Removing is its own action, and it reaches the file.
    void removeKey()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"keys.json"_s);
        KeyStore keys(file);
        QVERIFY(keys.save(u"dg-0123456789"_s, APIService::Deepgram));
        QVERIFY(keys.save(u"sk-or-v1-kept5678"_s, APIService::OpenRouter));
        ApiKeysModel model;
        model.setKeyStore(&keys);
        // Removing one service leaves the other in the file, as a fresh KeyStore reading the same
        // path shows.
        QCOMPARE(model.remove(u"openRouter"_s), QString());
        QCOMPARE(model.shown(u"openRouter"_s), u"Absente"_s);
        QCOMPARE(KeyStore(file).keys(), KeyStore::Keys({{APIService::Deepgram, u"dg-0123456789"_s}}));
        // An unknown service id is refused with Service inconnu.
        QCOMPARE(model.remove(u"autre"_s), u"Service inconnu"_s);
    }

    // The onboarding's check: one authenticated request, its verdict, and the key
    // kept when OpenRouter accepts it or cannot be reached to say.
    void onboardingKeyCheck_data()
    {
        QTest::addColumn<int>("status"); // 0: nothing listens
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<bool>("stored");
        QTest::newRow("accepted") << 200 << u"Clé valide"_s << true;
        QTest::newRow("refused") << 401 << u"Clé refusée"_s << false;
        QTest::newRow("server error") << 500 << u"OpenRouter : erreur 500"_s << false;
        QTest::newRow("unreachable") << 0 << u"Service injoignable"_s << true;
    }
    void onboardingKeyCheck()
    {
        QFETCH(int, status);
        QFETCH(QString, verdict);
        QFETCH(bool, stored);
        FakeHttpService cloud;
        QVERIFY(cloud.start());
        // The route always answers with the row's status. In the unreachable row the server is
        // started but never called, since the URL points elsewhere.
        cloud.on("GET", u"/api/v1/key"_s, ScriptedReply::text("{}", status ? status : 200));
        // OMBRY_OPENROUTER_URL redirects the check: a status of 0 points it at a local address
        // where nothing listens.
        qputenv("OMBRY_OPENROUTER_URL", status ? cloud.url().toUtf8() : QByteArray("http://127.0.0.1:9"));
        QTemporaryDir dir;
        KeyStore keys(dir.filePath(u"keys.json"_s));
        OnboardingKey step;
        step.setKeyStore(&keys);
        QVERIFY(!step.canContinue() || step.localAnswers());

        // The pasted key has blanks around it; the stored key and the Bearer header both use the
        // trimmed form.
        step.check(u" sk-or-v1-pasted99 \n"_s);
        QVERIFY(step.checking());
        QVERIFY(TestEnv::waitForState([&] { return !step.checking(); }));
        QCOMPARE(step.verdict(), verdict);
        QCOMPARE(step.accepted(), status == 200);
        // The key is kept when OpenRouter accepts it or cannot be reached, and not after a 401 or
        // 500.
        QCOMPARE(keys.key(APIService::OpenRouter), stored ? std::optional<QString>(u"sk-or-v1-pasted99"_s) : std::nullopt);
        if (status) {
            // Exactly one request is made, and it carries the key as a bearer token.
            QCOMPARE(cloud.count(u"/api/v1/key"_s), 1);
            QCOMPARE(cloud.requests().first().header("authorization"), QByteArray("Bearer sk-or-v1-pasted99"));
        }
        // The variable is reset afterwards, so later tests do not reach this row's server.
        qputenv("OMBRY_OPENROUTER_URL", "http://127.0.0.1:9");
    }

    // A write that fails is reported, never taken for saved.
    void saveFailureIsReported()
    {
        QTemporaryDir dir;
        // The key file sits under folders that do not exist, inside a directory made read-only, so
        // they cannot be created and the save must fail.
        KeyStore keys(dir.filePath(u"missing/folder/keys.json"_s));
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        ApiKeysModel model;
        model.setKeyStore(&keys);
        QVERIFY(!model.save(u"deepgram"_s, u"dg-0123456789"_s).isEmpty());
        // Write permission is restored so QTemporaryDir can remove the directory.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The speed field takes whole numbers as typed or as fr_FR writes them;
    // it does not clamp (only the buttons keep within 5 to 200).
    void typingSpeedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::newRow("plain") << u"45"_s << 45;
        QTest::newRow("above the buttons' range") << u"300"_s << 300;
        // A narrow no-break space, which fr_FR uses to group thousands, and a typed space are both
        // read as grouping: 1 200 gives 1200.
        QTest::newRow("fr_FR grouping") << u"1\u202F200"_s << 1200;
        QTest::newRow("typed blank grouping") << u"1 200"_s << 1200;
        // Zero, negative numbers, decimals and empty text give no value, shown as -1 through
        // value_or.
        QTest::newRow("zero") << u"0"_s << -1;
        QTest::newRow("negative") << u"-4"_s << -1;
        QTest::newRow("decimal") << u"4,5"_s << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void typingSpeedText()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QCOMPARE(HelpModel::parseWPM(typed).value_or(-1), stored);
    }

    void exportJournal_data()
    {
        QTest::addColumn<bool>("journalExists");
        QTest::addColumn<bool>("destinationWritable");
        QTest::addColumn<bool>("older"); // an older file, readable by all, is there
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("copied over an older file") << true << true << true << QByteArray("ligne 1\nligne 2\n");
        QTest::newRow("copied to a new file") << true << true << false << QByteArray("ligne 1\nligne 2\n");
        // Without a journal the copy fails and the older file keeps its content.
        QTest::newRow("no journal keeps the file") << false << true << true << QByteArray("ancien");
        // The destination is a folder: nothing can replace it.
        QTest::newRow("unwritable destination") << true << false << false << QByteArray();
    }
    void exportJournal()
    {
        QFETCH(bool, journalExists);
        QFETCH(bool, destinationWritable);
        QFETCH(bool, older);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString journal = dir.filePath(u"journal.log"_s);
        if (journalExists)
            QVERIFY(TestEnv::writeFile(journal, "ligne 1\nligne 2\n"));
        // The out folder is made first so the destination's parent exists.
        QDir(dir.path()).mkdir(u"out"_s);
        const QString destination = dir.filePath(u"out/Ombry Voice - journal.txt"_s);
        if (older) {
            QVERIFY(TestEnv::writeFile(destination, "ancien"));
            // The older file is readable by all, so the permission check below shows that the copy
            // sets owner-only access rather than keeping the old bits.
            QVERIFY(QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                           | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        // A folder at the destination path is what makes it impossible to write.
        if (!destinationWritable)
            QVERIFY(QDir().mkpath(destination));
        const QString message = HelpModel::copyJournal(journal, destination);
        // An empty message means success, which is expected only when there is a journal and the
        // destination can be a file.
        QCOMPARE(message.isEmpty(), journalExists && destinationWritable);
        // On success the copy's permissions are checked, whatever the older file allowed.
        if (message.isEmpty())
            QCOMPARE(QFileInfo(destination).permissions() & 0x0FFF,
                     QFileDevice::ReadUser | QFileDevice::WriteUser); // 0600, nothing for group or others
        // In the unwritable row the folder must still stand; other rows compare the content, which
        // is the untouched older text when there is no journal.
        if (destinationWritable)
            QCOMPARE(TestEnv::readFile(destination), expected);
        else
            QVERIFY(QFileInfo(destination).isDir());
    }
};

QTEST_GUILESS_MAIN(TestSettingsCards)
#include "tst_settings_cards.moc"
