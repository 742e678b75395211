import QtQuick
import Larkboard

// The keyboard's place: a ring in the accent colour just outside the control it belongs to
// (its parent), shown only while `shown` (the control's focus from the keyboard). Outside the
// control, so that it shows on a control filled with the accent colour too.
Rectangle {
    property bool shown: false
    property real gap: 2

    anchors.fill: parent
    anchors.margins: -(gap + border.width)
    radius: 4
    color: "transparent"
    border.color: Theme.accent
    border.width: 2
    visible: shown
    z: 100
}
