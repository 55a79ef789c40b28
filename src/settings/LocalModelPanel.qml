import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Ombry

// The on-device recogniser's model: which one, whether it is on this computer,
// its download with progress and cancel, and how fast it ran last.
ColumnLayout {
    id: panel
    // Whether the picker of the two models shows here.
    property bool showPicker: true

    Layout.fillWidth: true
    spacing: 8

    LocalModels {
        id: models
        settings: AppSettings
        download: ModelDownload
        active: panel.visible
    }

    RowLayout {
        Layout.fillWidth: true
        visible: panel.showPicker
        spacing: 12
        Text {
            Layout.fillWidth: true
            text: "Modèle"
            font.pixelSize: 13
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        SettingsPicker {
            Layout.preferredWidth: 380
            label: "Modèle de reconnaissance locale"
            model: models.options
            textRole: "label"
            current: models.currentIndex
            onChosen: index => models.choose(index)
        }
    }

    Text {
        objectName: "modelNote"
        Layout.fillWidth: true
        visible: panel.showPicker
        horizontalAlignment: Text.AlignRight
        text: models.note
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Theme.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    RowLayout {
        Layout.fillWidth: true
        spacing: 10
        Symbol {
            name: models.onDisk ? "checkmark.circle.fill"
                                : models.failed ? "xmark.circle.fill" : "arrow.down.circle.fill"
            color: models.onDisk ? Theme.accent : models.failed ? Theme.red : Theme.secondaryText
            size: 15
        }
        Text {
            objectName: "modelState"
            Layout.fillWidth: true
            text: models.name + " — " + models.stateText
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: models.failed ? Theme.red : Theme.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        GlassButton {
            objectName: "downloadModel"
            visible: models.buttonText.length > 0
            enabled: models.canDownload
            text: models.buttonText
            Accessible.name: text + " : modèle " + models.name
            onClicked: models.startDownload()
        }
        GlassButton {
            objectName: "discardPartial"
            visible: models.discardText.length > 0
            text: models.discardText
            Accessible.name: text + " : modèle " + models.name
            onClicked: models.discardPartial()
        }
        GlassButton {
            objectName: "cancelDownload"
            visible: models.downloading
            text: "Annuler"
            Accessible.name: "Annuler le téléchargement du modèle " + models.name
            onClicked: models.cancelDownload()
        }
    }

    ProgressBar {
        id: bar
        objectName: "modelProgress"
        Layout.fillWidth: true
        visible: models.downloading
        from: 0
        to: 1
        value: Math.max(0, models.progress)
        indeterminate: models.progress < 0
        Accessible.role: Accessible.ProgressBar
        Accessible.name: "Téléchargement du modèle " + models.name
        Accessible.description: models.stateText
        background: Rectangle {
            implicitHeight: 6
            radius: 3
            color: Theme.separator
        }
        contentItem: Item {
            implicitHeight: 6
            Rectangle {
                width: bar.indeterminate ? parent.width * 0.3 : bar.visualPosition * parent.width
                height: parent.height
                radius: 3
                color: Theme.accent
                opacity: bar.indeterminate ? 0.6 : 1
            }
        }
    }

    Text {
        objectName: "lastRun"
        Layout.fillWidth: true
        visible: text.length > 0
        text: models.lastRunText
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.secondaryText
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
