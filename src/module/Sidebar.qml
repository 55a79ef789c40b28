pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Ombry

// The welcome banner, one entry per page and, at the foot, the status card.
GlassCard {
    id: sidebar

    // Icons alone, in a narrow window.
    property bool compact: false

    radius: compact ? 18 : 26
    Accessible.role: Accessible.PageTabList
    Accessible.name: "Navigation"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: sidebar.compact ? 6 : 14
        anchors.topMargin: sidebar.compact ? 12 : 36
        spacing: 18

        WelcomeBanner {
            Layout.fillWidth: true
            visible: !sidebar.compact
            keyLabel: AppSettings.keyLabel
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Repeater {
                model: Navigation.entries

                SidebarEntry {
                    required property var modelData
                    Layout.fillWidth: true
                    page: modelData.page
                    label: modelData.label
                    symbol: modelData.symbol
                    compact: sidebar.compact
                }
            }
        }

        Item {
            Layout.fillHeight: true
        }

        StatusCard {
            Layout.fillWidth: true
            visible: !sidebar.compact
            meetingRecording: MeetingRecorder.state === MeetingRecorder.Recording
        }
    }
}
