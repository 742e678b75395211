import QtQuick
import QtQuick.Controls
import Larkboard

// A small modal message box with one "Ok" button, centred over a 54 % black shade. "Ok" (also
// Enter, Space or Escape from the keyboard) or a click on the shade closes it.
Popup {
    id: panel

    property string message

    parent: Overlay.overlay
    anchors.centerIn: parent
    height: panel.width / 2
    modal: true
    dim: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    focus: true
    padding: 0

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.54)
    }

    background: Rectangle {
        radius: 10
        color: "white"
    }

    contentItem: Column {
        // Equal space above, between and below the two items.
        readonly property real gap: (panel.height - messageText.height - okButton.height) / 3
        topPadding: gap
        spacing: gap

        Text {
            id: messageText
            objectName: "message"
            width: panel.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: panel.message
            color: Theme.slateText
            font.pixelSize: 16
            font.weight: 800
            font.underline: false
        }

        Button {
            id: okButton
            objectName: "okButton"
            anchors.horizontalCenter: parent.horizontalCenter
            highlighted: true
            focus: true
            onClicked: panel.close()
            Keys.onReturnPressed: panel.close()
            Keys.onEnterPressed: panel.close()
            background: Rectangle {
                implicitWidth: 64
                implicitHeight: 36
                radius: 4
                color: okButton.down ? Theme.accentPressed : Theme.accent
            }
            contentItem: Text {
                text: "Ok"
                color: "white"
                font.pixelSize: 14
                font.weight: 800
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
