import QtQuick
import Larkboard

// The start view: the animated picture in the top right corner; a click brings the strip back.
Item {
    id: start
    objectName: "startView"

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
