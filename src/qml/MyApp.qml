import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Larkboard

// The only screen. It holds no state: the window state, the login status and the open panel
// choose what the window shows.
ApplicationWindow {
    id: root

    required property url avatarUrl

    readonly property string windowState: WindowsSizeController.currentWindowsState
    // Lengths wait for the screen's geometry; until it arrives the views are laid out at scale 1.
    readonly property real u: WindowsSizeController.heightUnit
    readonly property real r: WindowsSizeController.scaleFactor > 0 ? WindowsSizeController.scaleFactor : 1

    // Shown by the program once the window plugin has its frame, so it never flashes elsewhere.
    visible: false
    // The frames are the whole window, so the window manager adds no decorations.
    flags: Qt.Window | Qt.FramelessWindowHint
    title: "Larkboard"
    color: Theme.page
    Material.theme: Material.System
    Material.accent: Theme.accent

    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    Loader {
        id: content
        objectName: "content"
        anchors.fill: parent
        // A loader is a focus scope: with the focus, it hands it to the view it shows, so the
        // sign-in view opens with the keyboard in its first field.
        focus: true
        sourceComponent: {
            if (root.windowState === "ONSTART")
                return startView
            if (root.windowState !== "ONCONTROLLING")
                return null
            const status = Main.loginController.loginStatus
            // The last known figures take the loading view's place while the sign-in waits.
            if (status === "Loged" || (status === "Loading" && Main.loginController.lastFiguresShown))
                return controlView
            if (status === "NoLoged")
                return loginView
            return loadingView
        }
    }

    // Qt 6.4's Loader cannot make a component bound to this file's ids (ComponentBehavior: Bound),
    // so the components here reach its ids unbound, which the linter is told to accept.
    Component {
        id: startView
        StartButton {}
    }

    Component {
        id: loginView
        LoginScreen {}
    }

    Component {
        id: loadingView
        Item {
            objectName: "loadingView"
            Column {
                anchors.centerIn: parent
                spacing: 16
                Image {
                    id: loadingLogo
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: "qrc:/assets/logo.png"
                    width: implicitWidth / 2
                    height: implicitHeight / 2
                }
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: true
                    Material.accent: Theme.accent
                }
                Text {
                    objectName: "waitingForNetwork"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: Main.loginController.waitingForNetwork
                    text: "Đang chờ mạng…"
                    color: Theme.mutedText
                    font.pixelSize: 14
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }

    Component {
        id: controlView
        Item {
            id: control
            objectName: "controlView"

            // Every production of the control view asks who is signed in; live updates of the
            // figures ask again (the controller keeps one lookup in flight). Showing the last
            // known figures, it asks once the sign-in succeeds.
            Component.onCompleted: {
                if (Main.loginController.loginStatus === "Loged")
                    Main.loginController.checkAdmin()
            }
            Connections {
                target: Main.loginController // qmllint disable type
                function onLoginStatusChanged() {
                    if (Main.loginController.loginStatus === "Loged")
                        Main.loginController.checkAdmin()
                }
            }
            Connections {
                // The controllers' common base is no QML type: the linter cannot see an object.
                target: ProductItemController // qmllint disable type
                function onSaleDataLarkChanged() { Main.loginController.checkAdmin() }
                function onSaleDataLarkSChanged() { Main.loginController.checkAdmin() }
            }

            // A click on a notice about a product opens its dashboard, as a click on its card does.
            Connections {
                target: NotificationController // qmllint disable type
                function onDashboardRequested(product) { strip.openDashboard(product) }
            }

            Row {
                anchors.right: parent.right
                height: parent.height

                DashboardBox {
                    sizeUnit: root.u / root.r // qmllint disable unqualified
                    height: 1.1 * root.u / root.r // qmllint disable unqualified
                    onClosedFromKeyboard: product => strip.focusCard(product)
                }
                ControlStrip {
                    id: strip
                    sizeUnit: root.u / root.r // qmllint disable unqualified
                    avatarUrl: root.avatarUrl // qmllint disable unqualified
                    height: 1.1 * root.u / root.r // qmllint disable unqualified
                }
            }
        }
    }

    Notice {
        id: notice
        objectName: "notice"
    }

    Connections {
        target: Notices
        function onRequested(title, message, durationMs) { notice.show(title, message, durationMs) }
    }

    Connections {
        target: ProductItemController // qmllint disable type
        function onAlertRequested(message, width) {
            alert.message = message
            alert.width = width
            alert.open()
        }
    }

    AlertPanel {
        id: alert
        objectName: "alert"
    }
}
