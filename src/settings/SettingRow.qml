import QtQuick
import QtQuick.Layouts
import Ombry

// A row: symbol square, label and detail, and the control at the trailing edge,
// or under the label where the row is too narrow for both.
RowLayout {
    id: row
    property string label
    property string detail
    property string icon
    default property alias control: controlSlot.data

    Layout.fillWidth: true
    spacing: 12

    IconSquare {
        Layout.alignment: body.stacked ? Qt.AlignTop : Qt.AlignVCenter
        visible: row.icon.length > 0
        systemName: row.icon
    }
    GridLayout {
        id: body
        readonly property bool stacked: controlSlot.implicitWidth > 0
                                        && width - controlSlot.implicitWidth - columnSpacing < Math.min(labelText.implicitWidth, 180)
        Layout.fillWidth: true
        columns: stacked ? 1 : 2
        columnSpacing: 12
        rowSpacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                id: labelText
                Layout.fillWidth: true
                text: row.label
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.text
                wrapMode: body.stacked ? Text.WordWrap : Text.NoWrap
                elide: Text.ElideRight
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                Layout.fillWidth: true
                visible: row.detail.length > 0
                text: row.detail
                font.pixelSize: 12
                color: Theme.secondaryText
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Row {
            id: controlSlot
            Layout.alignment: body.stacked ? Qt.AlignLeft : Qt.AlignVCenter | Qt.AlignRight
            spacing: 8
        }
    }
}
