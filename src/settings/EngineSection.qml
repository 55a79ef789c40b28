import QtQuick
import QtQuick.Layouts
import Ombry

// One engine of the card: its current value and a button that opens its editor
// at the trailing edge.
ColumnLayout {
    id: section
    property string icon
    property string label
    property string value
    property bool open: false
    signal toggled()
    default property alias editor: editorColumn.data

    Layout.fillWidth: true
    spacing: 10

    // The value beside the label, or under it in a narrow window.
    GridLayout {
        id: head
        readonly property bool narrow: section.width < 520
        Layout.fillWidth: true
        columnSpacing: 12
        rowSpacing: 4

        IconSquare {
            Layout.row: 0
            Layout.column: 0
            systemName: section.icon
        }
        Text {
            Layout.row: 0
            Layout.column: 1
            Layout.fillWidth: head.narrow
            text: section.label
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "value"
            Layout.row: head.narrow ? 1 : 0
            Layout.column: head.narrow ? 1 : 2
            Layout.columnSpan: head.narrow ? 2 : 1
            Layout.fillWidth: true
            horizontalAlignment: head.narrow ? Text.AlignLeft : Text.AlignRight
            wrapMode: head.narrow ? Text.Wrap : Text.NoWrap
            text: section.value
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        GlassButton {
            Layout.row: 0
            Layout.column: head.narrow ? 2 : 3
            text: section.open ? "OK" : "Changer"
            Accessible.name: section.open ? "OK" : "Changer " + section.label.toLowerCase()
            onClicked: section.toggled()
        }
    }
    ColumnLayout {
        id: editorColumn
        Layout.alignment: Qt.AlignRight
        visible: section.open
        spacing: 8
    }
}
