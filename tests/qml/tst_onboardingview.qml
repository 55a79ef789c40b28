import QtQuick
import QtTest
import Ombry

TestCase {
    name: "OnboardingView"

    OnboardingView {
        id: sheet
    }

    // The row of the missing key names what the user adds the shortcut to.
    function test_keysRowNamesWhereTheShortcutGoes_data() {
        return [
            { tag: "compositor", gap: { title: "x", keys: true, toggle: false }, label: "Raccourcis du compositeur" },
            { tag: "GNOME or KDE", gap: { title: "x", keys: true, toggle: true }, label: "Raccourcis du bureau" },
        ]
    }

    function test_keysRowNamesWhereTheShortcutGoes(data) {
        sheet.keyGap = data.gap
        const row = findChild(sheet, "keysRow")
        verify(row !== null)
        compare(row.label, data.label)
        sheet.keyGap = Qt.binding(() => DictationController.keyGap)
    }
}
