import QtQuick
import Larkboard

// The start view: the animated picture in the top right corner; a click on it, or Enter or Space
// from the keyboard, brings the strip back.
ActionButton {
    id: start
    objectName: "startView"

    // The view holds nothing else, so it takes the keyboard; the picture shows the focus.
    focus: true
    ringShown: false
    padding: 0
    horizontalPadding: 0
    topInset: 0
    bottomInset: 0
    background: null
    contentItem: null
    // Only the picture answers the pointer, not the empty rest of the view.
    containmentMask: picture
    Accessible.name: "Larkboard"
    onClicked: Main.loginController.loginBackground()

    AnimatedImage {
        id: picture
        objectName: "startPicture"
        anchors.top: parent.top
        anchors.right: parent.right
        source: "qrc:/assets/data.gif"
        playing: start.visible

        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
}
