#include "calls/MeetingRecorder.h"
#include "app/Startup.h"

#include "app/Application.h"
#include "platform/DisplayLoss.h"
#include "diagnostics/CommandLine.h"
#include "shell/InterfaceKeys.h"
#include "shell/LoginItem.h"
#include "shell/OmbryIcon.h"
#include "app/QtFrench.h"
#include "app/QuitSignals.h"
#include "shell/ShellActions.h"
#include "shell/SingleInstance.h"
#include "shell/Tray.h"
#include "app/StartupNotice.h"
#include "update/Updater.h"
#include "app/Wiring.h"
#include "platform/Accessibility.h"
#include "platform/FrontmostApp.h"
#include "platform/KWinFront.h"
#include "platform/KeyPoster.h"
#include "platform/PortalAppId.h"
#include "platform/SessionRoutes.h"
#include "platform/X11Display.h"
#include "dictation/DictationController.h"
#include "dictation/DictationSpool.h"
#include "dictation/OverlayController.h"
#include "engines/Net.h"
#include "model/AppSettings.h"
#include "model/Defaults.h"
#include "model/DeviceProfile.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/SessionLock.h"
#include "model/Store.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

#include <csignal>
#include <cstdio>

namespace {

// The arguments as given, before the application object takes its own options out.
QStringList rawArguments(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// What a diagnostic switch works on: the root's own objects.
Diagnostics::Program diagnosticProgram(Application &root)
{
    return Diagnostics::Program{root.settings(), root.store(), root.keys(),
                                root.updater(), root.navigation(), root.engine()};
}

// A desktop notification, for what a program without a window has to say.
void notify(QDBusConnection bus, const QString &body)
{
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Ombry Voice") << 0u << QStringLiteral("com.corvanel.ombryvoice")
         << QStringLiteral("Ombry Voice") << body << QStringList() << QVariantMap() << -1;
    bus.call(call, QDBus::Block, 2000);
}

} // namespace

namespace Startup {

QString noDisplayMessage(const QString &display, const QString &wayland, bool xwaylandInstalled,
                         const QString &desktop, bool xListening)
{
    QString why = display.isEmpty() ? QStringLiteral("DISPLAY n'est pas défini")
                                    : QStringLiteral("l'écran X « %1 » ne répond pas").arg(display);
    QString advice = QStringLiteral("Lance-le depuis ta session graphique.");
    if (xListening) {
        // Xwayland runs: it refused us, most often for want of its key (XAUTHORITY).
        why = QStringLiteral("l'écran X « %1 » refuse la connexion").arg(display);
        advice = QStringLiteral("Lance-le depuis ta session graphique, qui donne l'autorisation de cet écran "
                                "(XAUTHORITY).");
    } else if (!wayland.isEmpty() && xwaylandInstalled) {
        why += QStringLiteral(", et la session Wayland « %1 » tourne sans Xwayland, installé mais désactivé").arg(wayland);
        // Only sway-like compositors switch it off in their own configuration.
        const bool big = desktop.contains(QLatin1String("GNOME"), Qt::CaseInsensitive)
                         || desktop.contains(QLatin1String("KDE"), Qt::CaseInsensitive);
        advice = big ? QStringLiteral("Active Xwayland dans les réglages de ton bureau, puis rouvre ta session.")
                     : QStringLiteral("Active Xwayland dans ton compositeur (pour sway : retire « xwayland disable » de "
                                      "sa configuration), puis rouvre ta session.");
    } else if (!wayland.isEmpty()) {
        why += QStringLiteral(", et la session Wayland « %1 » n'offre pas Xwayland, absent de cet ordinateur").arg(wayland);
        advice = QStringLiteral("Installe Xwayland (sudo apt install xwayland), puis rouvre ta session.");
    }
    return QStringLiteral("Ombry Voice ne peut pas démarrer : aucun écran X n'est joignable (%1). %2").arg(why, advice);
}

QString noDisplayMessageHere()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    // ":7" or ":7.0" on this machine listens on its socket; a remote one is not known.
    const QString number = display.startsWith(u':') ? display.mid(1).section(u'.', 0, 0) : QString();
    const bool listening = !number.isEmpty() && QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number);
    return noDisplayMessage(display, qEnvironmentVariable("WAYLAND_DISPLAY"),
                            !QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty(),
                            qEnvironmentVariable("XDG_CURRENT_DESKTOP"), listening);
}

QByteArray platformFor(const QByteArray &session)
{
    QList<QByteArray> kept;
    for (const QByteArray &entry : session.split(';')) {
        const QByteArray name = entry.trimmed();
        // Qt's Wayland plugins are not installed, and would not place our panels.
        if (!name.isEmpty() && !name.startsWith("wayland"))
            kept << name;
    }
    return kept.isEmpty() ? QByteArrayLiteral("xcb") : kept.join(';');
}

void wireActions(SingleInstance &instance, DictationController *controller)
{
    if (!controller)
        return;
    QObject::connect(&instance, &SingleInstance::actionRequested, controller,
                     [controller](const QString &name, qint64 moment) {
                         std::optional<qint64> at;
                         if (moment > 0)
                             at = Clock::fromSystemMonotonic(moment);
                         controller->hotkey().perform(name, at);
                     });
}

int run(int argc, char *argv[])
{
    const QStringList arguments = rawArguments(argc, argv);
    // Handed to the running copy: run from a compositor's key binding, maybe as
    // another account, so the data folder is never opened.
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--action")); at >= 0) {
        // Spawned by the binding as the key moved: our start is the key's moment.
        const qint64 moment = Clock::processStartMs();
        QCoreApplication app(argc, argv);
        QString message;
        const QString name = arguments.value(at + 1);
        const int status = at + 1 < arguments.size()
                               ? SingleInstance::sendAction(QDBusConnection::sessionBus(), name, moment, &message)
                               : (message = QStringLiteral("usage : ombry-voice --action NOM"), 2);
        // Launching it would fail the same way: say why instead.
        if (status == 1 && message.startsWith(QStringLiteral("Ombry Voice n'est pas lancé"))
            && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !X11::display())
            message = QStringLiteral("L'action « %1 » n'a pas été transmise. ").arg(name)
                      + noDisplayMessageHere();
        if (status != 0) {
            std::fprintf(stderr, "ombry-voice: %s\n", message.toUtf8().constData());
            // A binding's output goes to the compositor's log: the user sees the
            // notification. The release that follows a press is not told twice.
            if (status == 1 && name != QLatin1String("dictee-fin"))
                notify(QDBusConnection::sessionBus(), message);
        }
        return status;
    }
    // Ctrl+C or a logout during the start quits as it would later, once the loop runs.
    QuitSignals::early();
    // Before any line: the data folder is settled (moved from an older name) first.
    Log::setFolder(Store::folder());
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(CommandLine::usage().toUtf8().constData(), stdout);
        return 0;
    }
    // A diagnostic switch that draws nothing runs without a display.
    const std::optional<CommandLine::Match> diagnostic = CommandLine::find(arguments);
    if (diagnostic && diagnostic->which->gui()) {
        // Drawn on the X server: the offscreen platform silently drops effects.
        if (!X11::display()) {
            Diagnostics::print(QStringLiteral("erreur: pas d'écran X (DISPLAY) : impossible de dessiner hors d'une session graphique"));
            return 0;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    if (!diagnostic || diagnostic->which->gui()) {
        // Our windows are X11 windows, through Xwayland in a Wayland session,
        // whatever the session asks of other Qt programs.
        qputenv("QT_QPA_PLATFORM", platformFor(qgetenv("QT_QPA_PLATFORM")));
        // Without a display Qt would abort: say what is missing instead.
        if (qgetenv("QT_QPA_PLATFORM").startsWith("xcb") && !X11::display()) {
            const QString message = noDisplayMessageHere();
            std::fputs((message + u'\n').toUtf8().constData(), stderr);
            Log::write(message);
            Log::shutdown();
            // Started from a menu, nobody reads the standard error.
            QCoreApplication core(argc, argv);
            notify(QDBusConnection::sessionBus(), message);
            return 1;
        }
    }
    std::unique_ptr<QCoreApplication> app;
    if (diagnostic && !diagnostic->which->gui()) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        QtFrench::choosePlatformTheme();
        auto gui = std::make_unique<QApplication>(argc, argv);
        gui->setDesktopFileName(QStringLiteral("com.corvanel.ombryvoice"));
        gui->setQuitOnLastWindowClosed(false);
        gui->setWindowIcon(OmbryIcon::applicationIcon());
        app = std::move(gui);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Ombry Voice"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("corvanel.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OMBRY_VERSION));
    QtFrench::install(app.get());

    // Two copies would both record and paste every dictation: a second launch
    // shows the running copy's window instead, before it builds anything.
    // Diagnostics never take part.
    // The session's lock is taken first, bus or no bus: a copy started without
    // one (a relaunch after an update, a broken session) is still the only one.
    SingleInstance instance(QDBusConnection::sessionBus());
    const SingleInstance::Outcome claimed =
        diagnostic ? SingleInstance::Outcome::NoBus : instance.claim(SessionLock::take());
    switch (claimed) {
    case SingleInstance::Outcome::Primary:
    case SingleInstance::Outcome::NoBus:
        break;
    case SingleInstance::Outcome::HandedOver:
        std::fputs("Ombry Voice est déjà lancé : sa fenêtre est affichée.\n", stderr);
        return 0;
    case SingleInstance::Outcome::Running:
        std::fputs("Ombry Voice est déjà lancé dans cette session.\n", stderr);
        return 0;
    case SingleInstance::Outcome::Unanswered:
        std::fputs("Ombry Voice ne démarre pas : la copie déjà lancée ne répond pas sur le bus de session.\n", stderr);
        return 1;
    case SingleInstance::Outcome::Taken:
        std::fputs("Ombry Voice ne démarre pas : le nom com.corvanel.ombryvoice est pris sur le bus de session "
                   "par un autre programme.\n",
                   stderr);
        return 1;
    }
    // Owns every long-lived object; goes before the application object.
    Application::Options options;
    options.desktop = !diagnostic || diagnostic->which->gui();
    auto root = std::make_unique<Application>(options);
    QObject::connect(&instance, &SingleInstance::activated, root->shell(), &ShellActions::showWindow);
    wireActions(instance, root->controller());
    QuitSignals::install(app.get());
    // A display that goes away ends the program as a quit would, not with its work half done.
    if (options.desktop)
        DisplayLoss::install([root = root.get()] { root->displayLost(); });
    // A file size limit makes a write fail (and be told) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    QTimer::singleShot(0, app.get(), [arguments] { finishLaunching(arguments); });
    const int status = app->exec();
    root.reset();
    Log::shutdown();
    return status;
}

bool finishLaunching(const QStringList &arguments)
{
    Application &root = Application::root();
    if (CommandLine::examine(arguments, diagnosticProgram(root)))
        return true;

    // The main menu belongs to the window's view; the tray comes up now.
    root.tray()->show();

    DictationController *controller = root.controller();
    // A failure that needs a key, a permission or the microphone opens the settings.
    ShellActions *shell = root.shell();
    QObject::connect(controller, &DictationController::needsAttention, shell, &ShellActions::openSettings);
    // A missing or refused key: the tab where keys are entered.
    InterfaceKeys *interfaceKeys = root.interfaceKeys();
    QObject::connect(controller, &DictationController::needsKey, shell, [shell, interfaceKeys] {
        interfaceKeys->setSettingsTab(QStringLiteral("account"));
        shell->openSettings();
    });
    // A chosen local server that does not answer: the tab where engines are chosen.
    QObject::connect(controller, &DictationController::needsEngine, shell, [shell, interfaceKeys] {
        interfaceKeys->setSettingsTab(QStringLiteral("dictation"));
        shell->openSettings();
    });
    // The overlay's panel exists before the first key press.
    root.overlay()->prepare();
    // The portals know us by our own id, not the terminal's that started us;
    // told before the first request.
    const SessionRoutes::Offer &offer = SessionRoutes::offered();
    if (offer.wayland && (offer.portalShortcuts || offer.portalRemoteDesktop))
        Log::write(PortalAppId::claim(QDBusConnection::sessionBus(), FrontmostApp::ownBundleId()));
    QObject::connect(controller, &DictationController::recordingStarting, controller, [] { KeyPoster::typingWanted(); });
    controller->start();
    LoginItem::applyDefault(Defaults::standard());
    root.store()->pruneAudio();
    // A meeting cut short by a quit, a logout or a crash is processed now; a
    // dictation cut short is kept in the history, to be transcribed by the user.
    root.meetingRecorder()->recoverSpool();
    if (const int recovered = DictationSpool::recover(root.store()))
        controller->show(DictationSpool::recoveredText(recovered), false);
    controller->warmUpAudio();
    // The selection is read at the first key press: connect to AT-SPI now.
    Accessibility::warmUp();
    // Where the bus names the application in front, it is followed from now
    // on, so that the first dictation knows it too.
    if (SessionRoutes::current().front == SessionRoutes::Front::Accessibility) {
        Accessibility::followActiveWindow();
        if (SessionRoutes::offered().compositor == QLatin1String("kde"))
            KWinFront::follow(QDBusConnection::sessionBus());
    }
    Log::write(QStringLiteral("ordinateur: ") + DeviceProfile::summary() + QStringLiteral(", effets ")
               + (DeviceProfile::lightVisuals(root.settings()->performanceMode()) ? QStringLiteral("légers") : QStringLiteral("complets")));
    for (const QString &line : SessionRoutes::journalLines(SessionRoutes::current()))
        Log::write(line);
    KeyPoster::prepare(Wiring::portalToken());
    Net::warmUp();
    auto *warmUpTimer = new QTimer(QCoreApplication::instance());
    QObject::connect(warmUpTimer, &QTimer::timeout, warmUpTimer, [] { Net::warmUp(); });
    warmUpTimer->start(240 * 1000);
    root.updater()->start();
    StartupNotice::print(root.settings(), root.keys(), root.readiness(), controller);
    shell->showWindow();
    return false;
}

} // namespace Startup
