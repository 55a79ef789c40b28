import QtQuick
import QtTest
import Ombry

// A capability the platform does not have is shown disabled with its reason, never
// on and silent, whatever the stored setting says.
Item {
    width: 800
    height: 900

    DictationTab {
        id: tab
        width: 760
    }

    TestCase {
        name: "DictationTab"
        when: windowShown

        function textShown(item, text) {
            if (item.text === text && item.visible)
                return true
            for (let i = 0; i < item.children.length; ++i)
                if (textShown(item.children[i], text))
                    return true
            return false
        }

        // The rewrite chosen on this computer says that the translation and the
        // voice commands stay there too; another rewrite engine says nothing of it.
        function test_engineCardSaysWhatStaysLocal_data() {
            return [
                { tag: "local", engine: Ombry.RewriteEngine.Local, shown: true },
                { tag: "OpenRouter", engine: Ombry.RewriteEngine.OpenRouter, shown: false },
                { tag: "none", engine: Ombry.RewriteEngine.None, shown: false },
            ]
        }
        function test_engineCardSaysWhatStaysLocal(data) {
            AppSettings.rewriteEngine = data.engine
            compare(textShown(tab, "La traduction et les commandes vocales restent aussi sur cet ordinateur."), data.shown)
        }

        // The preview runs on the on-device model: without it on disk (this
        // test's home has none) the switch is off and disabled, whatever the
        // stored setting, and says what it needs.
        function test_livePreviewNeedsTheModel() {
            AppSettings.livePreview = true
            const control = findChild(tab, "livePreviewSwitch")
            verify(control)
            verify(!DictationController.livePreviewAvailable)
            verify(!control.enabled)
            verify(!control.checked)
            verify(textShown(tab, "Demande le modèle de reconnaissance locale : choisis la reconnaissance sur cet ordinateur dans « Moteur » pour le télécharger"))
            compare(AppSettings.livePreview, true)
            AppSettings.livePreview = false
        }
    }
}
