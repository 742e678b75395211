import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Larkboard

// The only screen: chooses what the window shows from the window state.
ApplicationWindow {
    id: root

    required property url avatarUrl

    // Shown by the program once the window plugin has its frame, so it never flashes elsewhere.
    visible: false
    // The frames are the whole window, so the window manager adds no decorations.
    flags: Qt.Window | Qt.FramelessWindowHint
    title: "Larkboard"
    color: "#F5F6FA"
    Material.theme: Material.System
    Material.accent: "#06054D"

    Shortcut {
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    Loader {
        id: content
        anchors.fill: parent
        sourceComponent: WindowsSizeController.currentWindowsState === "ONCONTROLLING" ? controlView : null
    }

    Component {
        id: controlView
        Item {}
    }
}
