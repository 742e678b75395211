import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Larkboard

// A filled Material button (highlighted, or with a Material.background of its own) that both Qt
// Quick renderers draw. Material's own background is a layer with an elevation effect, which the
// software renderer leaves blank, label included; this one is the same fill, corner, size and
// ripple over an Elevation. The fill and the ripple show the keyboard's focus.
ActionButton {
    id: control

    ringShown: false

    background: Item {
        implicitWidth: 64
        implicitHeight: control.Material.buttonHeight

        Elevation {
            anchors.fill: parent
            elevation: control.enabled ? control.Material.elevation : 0
            radius: 2
        }

        Rectangle {
            anchors.fill: parent
            radius: 2
            color: !control.enabled ? control.Material.buttonDisabledColor
                 : control.highlighted ? (control.checked ? control.Material.highlightedCheckedButtonColor
                                                          : control.Material.highlightedButtonColor)
                 : control.Material.buttonColor
        }

        Ripple {
            clipRadius: 2
            width: parent.width
            height: parent.height
            pressed: control.pressed
            anchor: control
            active: enabled && (control.down || control.visualFocus || control.hovered)
            color: control.Material.rippleColor
        }
    }
}
