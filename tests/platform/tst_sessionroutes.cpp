/*
 * Checks SessionRoutes in two stages. choose turns an Offer into one Routes value, which picks a
 * way for each of keys, typing, clipboard and the front window. The Offer holds the session's
 * flags and desktop name. gap takes those routes and whether the dictation key is watched, and
 * gapTexts words the result using a key label. Each case is a data row, so every enum the rows
 * carry is declared as a metatype first.
 */
#include "platform/SessionRoutes.h"

#include <QtTest>

using namespace SessionRoutes;

// QTest columns carry values through QVariant, so each enum used as a column type must be declared
// a metatype, or addColumn and QFETCH cannot handle it.
Q_DECLARE_METATYPE(SessionRoutes::Offer)
Q_DECLARE_METATYPE(SessionRoutes::Keys)
Q_DECLARE_METATYPE(SessionRoutes::Typing)
Q_DECLARE_METATYPE(SessionRoutes::Clipboard)
Q_DECLARE_METATYPE(SessionRoutes::Front)

// Which way each service goes, from what the session offers.
class TestSessionRoutes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choose_data()
    {
        QTest::addColumn<Offer>("offer");
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<Typing>("typing");
        QTest::addColumn<Clipboard>("clipboard");
        QTest::addColumn<Front>("front");

        // In this row the X11 flag wins for every service, even though evdev is also readable, so
        // direct keyboard reading does not take over from X11 here.
        Offer x11;
        x11.x11 = true;
        x11.accessibilityBus = true;
        x11.evdevReadable = true;
        QTest::newRow("X11 session") << x11 << Keys::X11 << Typing::X11 << Clipboard::X11 << Front::X11;

        // sway sets x11 and wayland and offers its own virtual keyboard, data-control and
        // foreign-toplevel protocols. Typing, clipboard and front window each take that protocol,
        // while keys fall back to Actions because no way of reading keys is offered.
        Offer sway;
        sway.x11 = sway.wayland = true;
        sway.virtualKeyboard = sway.dataControl = sway.foreignToplevel = true;
        sway.desktop = QStringLiteral("sway");
        QTest::newRow("sway") << sway << Keys::Actions << Typing::VirtualKeyboard << Clipboard::DataControl
                              << Front::ForeignToplevel;
        // Adding readable evdev and writable uinput to the sway offer moves only the key route, to
        // Evdev. Typing stays on the virtual keyboard although uinput is writable, so the
        // compositor's keyboard is preferred over uinput.
        Offer swayInput = sway;
        swayInput.evdevReadable = swayInput.uinputWritable = true;
        QTest::newRow("sway, user in the input group")
            << swayInput << Keys::Evdev << Typing::VirtualKeyboard << Clipboard::DataControl << Front::ForeignToplevel;

        // With no data-control or toplevel list on offer, the clipboard goes through the Xwayland
        // bridge and the front window through the accessibility bus, while typing uses the
        // remote-desktop portal and keys the shortcuts portal.
        Offer gnome;
        gnome.x11 = gnome.wayland = true;
        gnome.portalShortcuts = gnome.portalRemoteDesktop = gnome.accessibilityBus = true;
        gnome.desktop = QStringLiteral("GNOME");
        QTest::newRow("GNOME 48") << gnome << Keys::Portal << Typing::RemoteDesktop << Clipboard::XwaylandBridge
                                  << Front::Accessibility;
        // Clearing only portalShortcuts drops keys back to Actions and leaves the three other
        // routes unchanged.
        Offer oldGnome = gnome;
        oldGnome.portalShortcuts = false;
        QTest::newRow("GNOME before 48") << oldGnome << Keys::Actions << Typing::RemoteDesktop
                                         << Clipboard::XwaylandBridge << Front::Accessibility;

        // This is the GNOME offer plus data-control: the clipboard switches to DataControl, but
        // the front window stays on Accessibility because foreignToplevel is still unset.
        Offer kde = gnome;
        kde.dataControl = true;
        kde.desktop = QStringLiteral("KDE");
        QTest::newRow("KDE Plasma") << kde << Keys::Portal << Typing::RemoteDesktop << Clipboard::DataControl
                                    << Front::Accessibility;

        // With only x11 and wayland set, typing gets None and the other services take their
        // fallbacks: Actions, the Xwayland bridge and Accessibility. The last is chosen even
        // though no accessibility flag is set.
        Offer bare;
        bare.x11 = bare.wayland = true;
        QTest::newRow("no route to type") << bare << Keys::Actions << Typing::None << Clipboard::XwaylandBridge
                                          << Front::Accessibility;
        // A writable uinput on its own is enough to give typing the Uinput route.
        Offer uinput = bare;
        uinput.uinputWritable = true;
        QTest::newRow("uinput only") << uinput << Keys::Actions << Typing::Uinput << Clipboard::XwaylandBridge
                                     << Front::Accessibility;
    }

    void choose()
    {
        QFETCH(Offer, offer);
        QFETCH(Keys, keys);
        QFETCH(Typing, typing);
        QFETCH(Clipboard, clipboard);
        QFETCH(Front, front);
        // The four fields are compared one by one, so a failing row names the service that went
        // the wrong way.
        const Routes routes = SessionRoutes::choose(offer);
        QCOMPARE(routes.keys, keys);
        QCOMPARE(routes.typing, typing);
        QCOMPARE(routes.clipboard, clipboard);
        QCOMPARE(routes.front, front);
    }

    // "Maintiens Ctrl droit pour dicter" only where it works.
    void gap_data()
    {
        // The title column also sets the expectation for the short line: an empty title means
        // gapTexts must leave line empty too, as gap() checks.
        QTest::addColumn<Typing>("typing");
        QTest::addColumn<bool>("keyWatched");
        QTest::addColumn<QString>("title"); // empty: nothing to say
        QTest::addColumn<QString>("advice");
        // A working typing route with the key watched leaves nothing to say, and so does X11
        // typing.
        QTest::newRow("all works") << Typing::VirtualKeyboard << true << QString() << QString();
        QTest::newRow("X11") << Typing::X11 << true << QString() << QString();
        // When the key is not watched, the shortcut title comes first whatever the typing route
        // is; the neither row shows that Typing::None does not change this.
        QTest::newRow("no binding yet") << Typing::VirtualKeyboard << false << QStringLiteral("Raccourcis à ajouter")
                                        << QStringLiteral("ajoute à ton compositeur les raccourcis");
        // Nothing can be done about the typing before the key reaches us.
        QTest::newRow("neither") << Typing::None << false << QStringLiteral("Raccourcis à ajouter") << QStringLiteral("Touches");
        // Only a watched key with no typing route switches to the paste-it-yourself advice, which
        // names the key label passed to gapTexts.
        QTest::newRow("no typing route") << Typing::None << true << QStringLiteral("Prêt, sans saisie")
                                         << QStringLiteral("maintiens Ctrl droit pour dicter, relâche, puis colle le texte avec Ctrl+V");
    }

    void gap()
    {
        QFETCH(Typing, typing);
        QFETCH(bool, keyWatched);
        QFETCH(QString, title);
        QFETCH(QString, advice);
        // Only typing varies here; keys, clipboard and front are fixed to sway's set, so the gap
        // depends on typing and keyWatched alone.
        const Routes routes{Keys::Actions, typing, Clipboard::DataControl, Front::ForeignToplevel};
        const GapTexts texts = gapTexts(SessionRoutes::gap(routes, keyWatched), QStringLiteral("Ctrl droit"));
        QCOMPARE(texts.title, title);
        QCOMPARE(texts.line.isEmpty(), title.isEmpty());
        // The advice is matched by substring, because each row pins only a fragment of the full
        // sentence.
        QVERIFY2(texts.advice.contains(advice), qPrintable(texts.advice));
    }
};

// A GUI-less main is enough, since this code only builds enums and strings.
QTEST_GUILESS_MAIN(TestSessionRoutes)
#include "tst_sessionroutes.moc"
