import QtQuick

// Speaks for a control whose role a view cannot choose: Qt 6.4 always exposes an item delegate
// as a list item. The control leaves the accessibility tree (`Accessible.ignored`) and this item,
// laid over it, takes its place with the role, name, state and actions the view gives it here,
// and with the control's keyboard focus.
Item {
    id: proxy

    required property Item control

    anchors.fill: parent
    Accessible.focusable: true
    Accessible.focused: proxy.control.activeFocus
}
