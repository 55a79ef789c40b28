import QtQuick
import QtQuick.Layouts
import Ombry

// A page's title at the leading edge, an optional view at the trailing edge;
// the view under the title when both do not fit on one line.
GridLayout {
    id: header
    property string title
    default property alias trailing: trailingSlot.data
    // What the title takes, for a page that rearranges its trailing view.
    readonly property real titleWidth: titleText.implicitWidth
    // Measured against the room the parent has, not the header's own width,
    // which a one-line header too wide would itself widen.
    readonly property real room: parent ? parent.width : width
    readonly property bool stacked: room > 0 && titleText.implicitWidth + 16 + trailingSlot.implicitWidth > room
    readonly property real spacing: columnSpacing
    columns: stacked ? 1 : 3
    columnSpacing: 8
    rowSpacing: 10

    Text {
        id: titleText
        Layout.fillWidth: header.stacked
        text: header.title
        wrapMode: Text.Wrap
        font.pixelSize: 26
        font.bold: true
        color: Theme.text
        Accessible.role: Accessible.Heading
        Accessible.name: header.title
    }
    Item {
        Layout.fillWidth: true
        visible: !header.stacked
    }
    Row {
        id: trailingSlot
        Layout.alignment: Qt.AlignVCenter
        spacing: 8
    }
}
