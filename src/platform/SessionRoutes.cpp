/*
 * Decides how keys, typing, clipboard and foreground detection work in this session. probe()
 * gathers what the session offers (display kinds, Wayland globals, desktop portals over D-Bus,
 * device nodes, the accessibility bus), and choose() turns that Offer into Routes by fixed orders
 * of preference. offered() and current() cache both for the process on first call. journalLines()
 * and gapTexts() render the routes as French log lines and user texts, and gap() names what keeps
 * hold-to-dictate from working.
 */
#include "platform/SessionRoutes.h"

#include "platform/CompositorAdvice.h"
#include "platform/DesktopWords.h"
#include "platform/WaylandDesktop.h"
#include "platform/X11Display.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>

#include <unistd.h>

namespace SessionRoutes {
namespace {

// Asks the portal service for the interface's version property through
// org.freedesktop.DBus.Properties.Get; any reply that is not an error counts as offered.
bool portalOffers(const QString &interface)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interface << QStringLiteral("version");
    // The portal may be started by this very call.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

// True when at least one entry of the folder matching the pattern can be read by this process.
bool anyReadable(const QString &folder, const QString &pattern)
{
    // QDir::System is needed to list device nodes, which QDir counts neither as files nor as
    // folders.
    const QStringList names = QDir(folder).entryList({pattern}, QDir::System);
    for (const QString &name : names)
        if (access(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), R_OK) == 0)
            return true;
    return false;
}

} // namespace

Routes choose(const Offer &offer)
{
    // Without Wayland every service goes through X11, whatever else is offered.
    if (!offer.wayland)
        return {Keys::X11, Typing::X11, Clipboard::X11, Front::X11};
    Routes r{};
    // Preference: the shortcuts portal, then reading the keyboards directly, then compositor
    // shortcuts that call the program.
    r.keys = offer.portalShortcuts ? Keys::Portal : offer.evdevReadable ? Keys::Evdev : Keys::Actions;
    // The first available way wins; Typing::None leaves the dictated text in the clipboard.
    r.typing = offer.portalRemoteDesktop ? Typing::RemoteDesktop
               : offer.virtualKeyboard   ? Typing::VirtualKeyboard
               : offer.uinputWritable    ? Typing::Uinput
                                         : Typing::None;
    // Without data-control the clipboard goes through Xwayland's X11 clipboard.
    r.clipboard = offer.dataControl ? Clipboard::DataControl : Clipboard::XwaylandBridge;
    r.front = offer.foreignToplevel ? Front::ForeignToplevel : Front::Accessibility;
    return r;
}

Offer probe()
{
    Offer offer;
    offer.desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    offer.x11 = X11::display() != nullptr;
    offer.wayland = WaylandDesktop::display() != nullptr;
    // Environment lookups go through the lambda; river's control global is asked about only on
    // Wayland.
    offer.compositor = CompositorAdvice::recognise([](const char *name) { return qEnvironmentVariable(name); },
                                                   offer.wayland && WaylandDesktop::offers("zriver_control_v1"));
    if (offer.wayland) {
        // data-control counts only with a seat as well.
        offer.dataControl = WaylandDesktop::dataControl() && WaylandDesktop::seat();
        offer.foreignToplevel = WaylandDesktop::toplevels() != nullptr;
        offer.virtualKeyboard = WaylandDesktop::offers("zwp_virtual_keyboard_manager_v1");
        offer.portalShortcuts = portalOffers(QStringLiteral("org.freedesktop.portal.GlobalShortcuts"));
        offer.portalRemoteDesktop = portalOffers(QStringLiteral("org.freedesktop.portal.RemoteDesktop"));
        offer.evdevReadable = anyReadable(QStringLiteral("/dev/input"), QStringLiteral("event*"));
        offer.uinputWritable = access("/dev/uinput", W_OK) == 0;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A bus name that is registered now or that can be started on demand both count;
    // activatableServiceNames().value() waits for its reply.
    offer.accessibilityBus = bus.isConnected() && bus.interface()
                             && (bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus"))
                                 || bus.interface()->activatableServiceNames().value().contains(QStringLiteral("org.a11y.Bus")));
    return offer;
}

QStringList journalLines(const Routes &r)
{
    QStringList lines;
    switch (r.keys) {
    case Keys::X11: lines << QStringLiteral("session: touches par X11"); break;
    case Keys::Portal: lines << QStringLiteral("session: touches par le portail GlobalShortcuts"); break;
    case Keys::Evdev: lines << QStringLiteral("session: touches lues sur les claviers (evdev)"); break;
    case Keys::Actions: lines << QStringLiteral("session: touches par les raccourcis du compositeur (ombry-voice --action)"); break;
    }
    switch (r.typing) {
    case Typing::RemoteDesktop: lines << QStringLiteral("session: saisie par le portail RemoteDesktop"); break;
    case Typing::VirtualKeyboard: lines << QStringLiteral("session: saisie par le clavier virtuel du compositeur"); break;
    case Typing::Uinput: lines << QStringLiteral("session: saisie par uinput"); break;
    case Typing::X11: lines << QStringLiteral("session: saisie par XTEST"); break;
    case Typing::None: lines << QStringLiteral("session: aucune saisie, le texte reste dans le presse-papiers"); break;
    }
    switch (r.clipboard) {
    case Clipboard::X11: lines << QStringLiteral("session: presse-papiers par X11"); break;
    case Clipboard::XwaylandBridge: lines << QStringLiteral("session: presse-papiers par le pont de Xwayland"); break;
    case Clipboard::DataControl: lines << QStringLiteral("session: presse-papiers par le protocole data-control"); break;
    }
    switch (r.front) {
    case Front::X11: lines << QStringLiteral("session: application au premier plan par X11"); break;
    case Front::ForeignToplevel: lines << QStringLiteral("session: application au premier plan par la liste des fenêtres du compositeur"); break;
    case Front::Accessibility: lines << QStringLiteral("session: application au premier plan par le bus d'accessibilité"); break;
    }
    return lines;
}

// A missing key watch outranks missing typing: with neither, only KeyUnwatched is told.
Gap gap(const Routes &r, bool keyWatched)
{
    if (!keyWatched)
        return Gap::KeyUnwatched;
    return r.typing == Typing::None ? Gap::NoTyping : Gap::None;
}

GapTexts gapTexts(Gap gap, const QString &keyLabel, const QString &compositor)
{
    switch (gap) {
    case Gap::None:
        return {};
    case Gap::KeyUnwatched:
        // GNOME and KDE Plasma take a command in their own settings, which start
        // and end the dictation with one key.
        if (compositor == QLatin1String("gnome") || compositor == QLatin1String("kde"))
            return {QStringLiteral("Raccourci à ajouter"), QStringLiteral("Voir Réglages › Autorisations"),
                    QStringLiteral("Rien ne transmet encore de touche à Ombry Voice dans cette session : ajoute un "
                                   "raccourci dans %1, avec la commande donnée dans Réglages › Autorisations › "
                                   "Touches ; une pression commencera la dictée, la suivante la finira.")
                        .arg(DesktopWords::shortcutSettings(compositor))};
        // Every other compositor gets the general text, asking for compositor shortcuts or the
        // input group, with the key label in both places.
        return {QStringLiteral("Raccourcis à ajouter"), QStringLiteral("Voir Réglages › Autorisations"),
                QStringLiteral("Rien ne transmet encore %1 à Ombry Voice dans cette session : ajoute à ton "
                               "compositeur les raccourcis donnés dans Réglages › Autorisations › Touches (ou "
                               "rejoins le groupe input), puis maintiens %1 pour dicter.")
                    .arg(keyLabel)};
    case Gap::NoTyping:
        // The second line names the key and the paste shortcut, since the text ends up only in the
        // clipboard.
        return {QStringLiteral("Prêt, sans saisie"), QStringLiteral("%1, puis Ctrl+V pour coller").arg(keyLabel),
                QStringLiteral("Cette session ne laisse pas Ombry Voice écrire dans les autres applications : "
                               "maintiens %1 pour dicter, relâche, puis colle le texte avec Ctrl+V. Réglages › "
                               "Autorisations › Saisie dit comment le faire écrire tout seul.")
                    .arg(keyLabel)};
    }
    // Reached only for a value outside the enum.
    return {};
}

const Offer &offered()
{
    // Probed on the first call only, with the language's thread-safe static initialisation; later
    // changes in the session are not seen.
    static const Offer offer = probe();
    return offer;
}

const Routes &current()
{
    // Built from offered(), so the first call to current() also runs the probe.
    static const Routes routes = choose(offered());
    return routes;
}

} // namespace SessionRoutes
