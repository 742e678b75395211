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

    // Which view the window shows: the window state, the login status and the kept figures choose.
    readonly property string view: {
        if (root.windowState === "ONSTART")
            return "StartButton"
        if (root.windowState !== "ONCONTROLLING")
            return ""
        const status = Main.loginController.loginStatus
        // The last known figures take the loading view's place while the sign-in waits.
        if (status === "Loged" || (status === "Loading" && Main.loginController.lastFiguresShown))
            return "ControlView"
        if (status === "NoLoged")
            return "LoginScreen"
        return "LoadingView"
    }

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

    onViewChanged: content.show(root.view)
    Component.onCompleted: content.show(root.view)

    Loader {
        id: content
        objectName: "content"
        anchors.fill: parent
        // A loader is a focus scope: with the focus, it hands it to the view it shows, so the
        // sign-in view opens with the keyboard in its first field.
        focus: true

        // The views are loaded by their file, not named as types here: named, each would be
        // compiled with this file, ahead of the first frame, though only one is shown. The
        // program compiles the next one once the first frame is out; a view asked for sooner is
        // compiled when it is first shown.
        function show(view: string) {
            const file = {
                "StartButton": "components/StartButton.qml",
                "LoginScreen": "screens/LoginScreen.qml",
                "LoadingView": "screens/LoadingView.qml",
                "ControlView": "screens/ControlView.qml"
            }[view]
            const url = file ? Qt.resolvedUrl(file) : ""
            if (String(content.source) === String(url))
                return
            if (view !== "ControlView") {
                if (file)
                    content.setSource(url)
                else
                    content.source = ""
                return
            }
            // The signed-in view may still be compiling: the view shown stays until it is ready,
            // for waiting here would hold up the sign-in's answer and the first Listen with it.
            const compiling = Qt.createComponent(url, Component.Asynchronous, content)
            const compiled = () => {
                if (compiling.status === Component.Loading)
                    return
                compiling.destroy()
                // A compilation that failed is tried again by the loader, which then says why.
                if (root.view === "ControlView" && String(content.source) !== String(url))
                    content.setSource(url, { "avatarUrl": root.avatarUrl })
            }
            if (compiling.status === Component.Loading)
                compiling.statusChanged.connect(compiled)
            else
                compiled()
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
