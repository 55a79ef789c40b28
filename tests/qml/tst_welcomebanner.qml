import QtQuick
import QtTest
import Ombry

TestCase {
    name: "WelcomeBanner"

    WelcomeBanner {
        id: banner
        width: 222
        keyLabel: AppSettings.keyLabel
    }

    function test_keyLineFollowsTheKey_data() {
        return [
            { tag: "rightSuper", key: Ombry.DictationKey.RightSuper, line: "Maintiens Super droit" },
            { tag: "rightAlt", key: Ombry.DictationKey.RightAlt, line: "Maintiens Alt droit (AltGr)" },
            { tag: "rightControl", key: Ombry.DictationKey.RightControl, line: "Maintiens Ctrl droit" },
        ]
    }

    function test_keyLineFollowsTheKey(data) {
        AppSettings.key = data.key
        compare(findChild(banner, "keyLine").text, data.line)
    }

    // Nothing hands the key over yet: where the desktop's own shortcut takes
    // any key (GNOME, KDE), the line names no key.
    function test_keyLineWithoutTheKey_data() {
        return [
            { tag: "compositor", gap: { keys: true, toggle: false }, line: "Ctrl droit : raccourcis à ajouter (Réglages › Autorisations)" },
            { tag: "GNOME or KDE", gap: { keys: true, toggle: true }, line: "Raccourci à ajouter (Réglages › Autorisations)" },
        ]
    }

    function test_keyLineWithoutTheKey(data) {
        AppSettings.key = Ombry.DictationKey.RightControl
        banner.keyGap = data.gap
        compare(findChild(banner, "keyLine").text, data.line)
        banner.keyGap = Qt.binding(() => DictationController.keyGap)
    }

    function test_greetsByFirstName() {
        const greeting = findChild(banner, "greeting")
        compare(greeting.text, "Salut " + Account.firstName)
        verify(Account.firstName.length > 0)
        verify(Account.firstName.indexOf(" ") < 0)
        // An account's name is never read as markup.
        compare(greeting.textFormat, Text.PlainText)
    }
}
