import QtQuick
import QtQuick.Controls
import Larkboard

// A button of the views, in the style's own look unless a view draws its own: Enter, Return and
// Space press it as a click does, assistive tools press it through their press action, and the
// keyboard's place is the ring around it. A held key presses it once: the repeats a held key
// sends, as presses or as release and press pairs, are not clicks of their own.
Button {
    id: control

    // The ring drawn while the button has the keyboard's focus; off where the style's own look
    // already shows the focus.
    property bool ringShown: true
    property real ringRadius: 4
    // A round button's ring is round too.
    property bool ringRound: false
    property real ringGap: 2

    // Whether a key event comes from a key held down rather than from a press of its own.
    function isRepeat(event): bool {
        return event.isAutoRepeat
    }

    function isActivation(key: int): bool {
        return key === Qt.Key_Return || key === Qt.Key_Enter || key === Qt.Key_Space
    }

    // Qt 6.4 runs a button's press action only through this handler.
    Accessible.onPressAction: control.clicked()

    // Space is the button's own (pressed on the way down, clicked on the release); Enter and
    // Return click on the way down.
    Keys.onPressed: event => {
        if (!control.isActivation(event.key))
            return
        if (control.isRepeat(event)) {
            event.accepted = true
            return
        }
        if (event.key === Qt.Key_Space)
            return
        event.accepted = true
        control.clicked()
    }
    Keys.onReleased: event => {
        if (event.key === Qt.Key_Space && (event.isAutoRepeat || !control.pressed))
            event.accepted = true
    }

    FocusRing {
        shown: control.ringShown && control.visualFocus
        radius: control.ringRound ? width / 2 : control.ringRadius
        gap: control.ringGap
    }
}
