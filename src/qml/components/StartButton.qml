import QtQuick
import Larkboard

// The start view: the animated picture in the top right corner; a click brings the strip back.
Item {
    id: start
    objectName: "startView"

    // The square holds nothing else, so it takes the keyboard: Enter or Space brings the strip
    // back as a click does.
    focus: true
    Accessible.role: Accessible.Button
    Accessible.name: "Larkboard"
    Accessible.focusable: true
    Accessible.onPressAction: Main.loginController.loginBackground()
    Keys.onPressed: event => {
        if (event.isAutoRepeat)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            Main.loginController.loginBackground()
        }
    }

    AnimatedImage {
        id: picture
        objectName: "startPicture"
        anchors.top: parent.top
        anchors.right: parent.right
        source: "qrc:/assets/data.gif"
        playing: start.visible

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: Main.loginController.loginBackground()
        }
    }
}
