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
        // Given back as the popup starts to hide, while what it shows still exists: a screen
        // reader that last spoke a control inside the popup cannot speak the next focus once that
        // control has gone, and Orca would then stay silent. Given again once the popup has
        // closed if Qt Quick has meanwhile left the focus on the window or in the popup, but not
        // taken from a control the user has moved to since.
        function onAboutToHide() {
            focusReturn.giveBack()
        }
        function onClosed() {
            const window = focusReturn.popup.ApplicationWindow.window
            const now = window ? window.activeFocusItem : null
            if (now === null || now === window.contentItem || focusReturn.inPopup(now))
                focusReturn.giveBack()
            focusReturn.previous = null
        }
    }

    function inPopup(item: Item): bool {
        for (let part = item; part !== null; part = part.parent) {
            if (part === focusReturn.popup.contentItem)
                return true
        }
        return false
    }

    function giveBack() {
        const item = focusReturn.previous
        if (item && item.visible && !item.activeFocus)
            item.forceActiveFocus(focusReturn.previousFromKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason)
    }
}
