import QtQuick
import QtQuick.Controls
import Larkboard

// A modal dialog centred over the dimmed window that fades in and out over 300 ms with an
// ease-out curve; a click outside it closes it.
Popup {
    id: dialog

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    dim: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    // Takes the keyboard while open, so Escape reaches it, and gives it back when it closes.
    focus: true

    FocusReturn {
        id: focusReturn
        popup: dialog
    }

    // Once open, the focus is on the dialog's first control, as in a desktop's own dialogs: a
    // screen reader then says the dialog and that control at once, where the dialog itself
    // taking the focus would be silent. The ring shows when the dialog was opened from the
    // keyboard.
    onOpened: {
        const first = dialog.contentItem.nextItemInFocusChain(true)
        if (first === null || !focusReturn.inPopup(first))
            return
        first.forceActiveFocus(focusReturn.previousFromKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.54)
    }

    // The CSS ease-out curve.
    enter: Transition {
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: 300
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "opacity"
            from: 1
            to: 0
            duration: 300
            easing.type: Easing.Bezier
            easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
        }
    }
}
