import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Larkboard

// A flat click target with the style's ink ripple over its whole area: the logo, a live card,
// the dashboard's date bar. It is itself the button that takes the keyboard focus, so the object
// assistive tools are told has the focus is the one that carries the name, role and description
// the view gives it. Reached by Tab, not by a click, so that the mouse leaves the focus where it
// was.
ActionButton {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 0
    horizontalPadding: control.padding
    topInset: 0
    bottomInset: 0
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button

    background: Item {
        Ripple {
            width: parent.width
            height: parent.height
            clip: visible
            pressed: control.pressed
            anchor: control
            active: control.enabled && (control.down || control.visualFocus || control.hovered)
            color: control.Material.rippleColor
        }
    }
}
