import QtQuick
import QtQuick.Controls
import Larkboard

// A small modal message box with one "Ok" button, centred over a 54 % black shade. "Ok" (also
// Enter, Space or Escape from the keyboard) or a click on the shade closes it.
Popup {
    id: panel

    property string message
    // When the panel last opened, for telling a reader's key press from a held key's repeats.
    property real openedAt: 0

    onAboutToShow: panel.openedAt = Date.now()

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

    FocusReturn { popup: panel }

    // An alert for assistive tools, which read its message when it shows. Made at once, not
    // deferred: its parts are named for the spacing and the focus.
    contentItem: Column { // qmllint disable deferred-property-id
        objectName: "alertContent"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: panel.message
        // Equal space above, between and below the two items.
        readonly property real gap: (panel.height - messageText.height - okButton.height) / 3
        topPadding: gap
        spacing: gap

        Text {
            id: messageText
            objectName: "message"
            Accessible.ignored: true
            width: panel.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: panel.message
            color: Theme.slateText
            font.pixelSize: 16
            font.weight: 800
            font.underline: false
        }

        FilledButton {
            id: okButton
            objectName: "okButton"
            anchors.horizontalCenter: parent.horizontalCenter
            highlighted: true
            focus: true
            // The label is drawn by the content item; the text names the button.
            text: "Ok"
            Accessible.name: okButton.text
            onClicked: panel.close()
            // A key still held from the long press that opened the panel repeats here, its
            // repeats not always marked as such: they come at once after the opening and close
            // on one another, where a reader's own press comes later. Only such a press, and
            // its release, answer "Ok".
            property real lastKeyPress: 0
            function isRepeat(event): bool {
                const now = Date.now()
                const repeated = event.isAutoRepeat || now - okButton.lastKeyPress < 150
                                 || now - panel.openedAt < 150
                okButton.lastKeyPress = now
                return repeated
            }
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
