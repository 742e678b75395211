import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// Gives the keyboard focus back, when a popup closes, to the control that had it when the popup
// opened, with its focus ring if it had one: Qt Quick would leave it on the window instead.
QtObject {
    id: focusReturn

    // Any popup of any style: a styled Menu is no styled Popup, both are templates' popups.
    required property T.Popup popup
    property Item previous: null
    property bool previousFromKeyboard: false

    readonly property Connections watcher: Connections {
        target: focusReturn.popup
        function onAboutToShow() {
            const window = focusReturn.popup.ApplicationWindow.window
            const item = window ? window.activeFocusItem : null
            focusReturn.previous = item
            // Controls tell whether the focus came from the keyboard; the other focusable items
            // (the chart, the delete marks) take it from the keyboard only.
            focusReturn.previousFromKeyboard = item !== null && item.visualFocus !== false // qmllint disable type
        }
        function onClosed() {
            const item = focusReturn.previous
            focusReturn.previous = null
            if (item && item.visible)
                item.forceActiveFocus(focusReturn.previousFromKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)
        }
    }
}
