import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ombry

// The main window's root: the sidebar, and beside it the update banner over the
// page that Navigation chooses; the onboarding sheet over everything until the
// user is onboarded. A page that sets no implicitHeight fills the column and
// scrolls itself; a taller one is scrolled by the column.
Item {
    id: root

    // False for snapshots: a long page is cut at the bottom, not scrolled.
    property bool scrolls: true
    // Narrower than the view asks for (a tiling desktop decides the size): the
    // sidebar keeps its icons alone, the status goes above the page, and the
    // pages reflow to the column they get.
    readonly property bool compact: width < 900

    anchors.fill: parent
    // The least the view needs: every page fits from here up. The window adds
    // its menu bar to it.
    implicitWidth: 1000
    implicitHeight: 650

    readonly property list<Component> pages: [
        Component { DashboardPage {} },
        Component { CorrectorPage {} },
        Component { TranslatorPage {} },
        Component { MeetingsPage {} },
        Component { HistoryPage {} },
        Component { DictionaryPage {} },
        Component { SettingsPage {} }
    ]

    AmbientBackground {
        anchors.fill: parent
        dark: Theme.dark
        lightVisuals: Kit.lightVisuals
    }

    // Only below what even the compact layout needs does the whole frame
    // scroll, so that nothing is out of reach.
    Flickable {
        id: outer
        anchors.fill: parent
        clip: true
        contentWidth: frame.width
        contentHeight: frame.height
        interactive: root.scrolls && (contentWidth > width || contentHeight > height)
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.horizontal: ScrollBar {
            policy: root.scrolls && outer.contentWidth > outer.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        ScrollBar.vertical: ScrollBar {
            policy: root.scrolls && outer.contentHeight > outer.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Item {
            id: frame
            width: Math.max(root.width, 320)
            height: Math.max(root.height, 420)

            Sidebar {
                id: sidebar
                x: root.compact ? 8 : 12
                y: x
                width: root.compact ? 56 : 250
                height: frame.height - 2 * y
                compact: root.compact
            }

            Flickable {
                id: column
                x: sidebar.x + sidebar.width
                width: frame.width - x
                height: frame.height
                clip: true
                interactive: root.scrolls && contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: width
                contentHeight: Math.max(height, pageView.neededHeight)

                ScrollBar.vertical: ScrollBar {
                    policy: root.scrolls && column.contentHeight > column.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                Item {
                    id: pageView
                    readonly property real neededHeight: layout.anchors.topMargin + layout.anchors.bottomMargin
                                                         + layout.implicitHeight
                    // Never wider than 1160 with its padding, kept to the sidebar's side.
                    width: Math.min(column.width, 1160)
                    height: column.contentHeight

                    ColumnLayout {
                        id: layout
                        anchors.fill: parent
                        anchors.leftMargin: root.compact ? 14 : 28
                        anchors.rightMargin: root.compact ? 14 : 28
                        anchors.topMargin: root.compact ? 16 : 34
                        anchors.bottomMargin: root.compact ? 14 : 28
                        spacing: 16

                        // Where the sidebar has no room for it.
                        Loader {
                            Layout.fillWidth: true
                            active: root.compact
                            visible: active
                            sourceComponent: StatusCard {
                                meetingRecording: MeetingRecorder.state === MeetingRecorder.Recording
                            }
                        }

                        // Only while something could not be written, a quit would lose it
                        // or waits for it.
                        Loader {
                            Layout.fillWidth: true
                            active: Store.writeProblem.length > 0 || Shell.quitWarning.length > 0 || Shell.quitWaiting
                            visible: active
                            sourceComponent: StorageBanner {}
                        }

                        // Nothing at all, not even for a screen reader, until a release is offered.
                        Loader {
                            Layout.fillWidth: true
                            active: Updater.bannerVisible
                            visible: active
                            sourceComponent: UpdateBanner {}
                        }

                        Loader {
                            id: page
                            objectName: "page"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            // A new page view at each change: what was typed goes with it.
                            sourceComponent: root.pages[Navigation.page]
                        }
                    }
                }
            }
        }
    }

    // The first-run sheet, never in a snapshot.
    OnboardingSheet {
        objectName: "onboarding"
        anchors.fill: parent
        active: !InterfaceKeys.onboarded && !RenderMode.snapshot
    }
}
