import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Larkboard

// A small icon that acts, in the look of the style's tool button: no fill, an ink ripple around
// the icon while it is pressed, hovered or has the keyboard's focus.
ActionButton {
    id: control

    padding: 6
    horizontalPadding: control.padding
    topInset: 0
    bottomInset: 0

    background: Ripple {
        implicitWidth: control.Material.touchTarget
        implicitHeight: control.Material.touchTarget

        readonly property bool square: control.contentItem.width <= control.contentItem.height

        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        clip: !square
        width: square ? parent.height / 2 : parent.width
        height: square ? parent.height / 2 : parent.height
        pressed: control.pressed
        anchor: control
        active: control.enabled && (control.down || control.visualFocus || control.hovered)
        color: control.Material.rippleColor
    }
}
