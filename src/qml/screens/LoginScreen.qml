import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl
import Larkboard

// The sign-in view: a fresh one, with empty fields, at every production of the root view.
Item {
    id: screen
    objectName: "loginScreen"

    // The sign-in form's own controller, held as a typed property: the controllers' common base is
    // no QML type, so the linter could not tell that it is an object the view may hold.
    readonly property LoginController login: LoginController {}

    Column {
        id: form
        anchors.verticalCenter: parent.verticalCenter
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 30
        anchors.rightMargin: 30
        spacing: 12

        Image {
            width: form.width
            source: "qrc:/assets/logo.png"
            fillMode: Image.PreserveAspectFit
        }

        TextField {
            id: userName
            objectName: "userName"
            width: form.width
            placeholderText: "Username"
            placeholderTextColor: Theme.greyOnPage
            font.pixelSize: 12
            focus: true
            Accessible.name: "Username"
            KeyNavigation.tab: password
            FieldMenu { field: userName; full: true }
        }

        TextField {
            id: password
            objectName: "password"
            width: form.width
            placeholderText: "Password"
            placeholderTextColor: Theme.greyOnPage
            font.pixelSize: 12
            echoMode: TextInput.Password
            passwordCharacter: "•"
            // Qt 6.4 gives a password field no name; its hint reaches assistive tools as the
            // description.
            Accessible.name: "Password"
            KeyNavigation.tab: rememberRow
            KeyNavigation.backtab: userName
            FieldMenu { field: password; full: false }
        }

        // The label on the left, the tick on the right, the whole row one check box: a click or
        // Space anywhere on it toggles, and assistive tools hear one check box named after the
        // label, with its state.
        CheckBox {
            id: rememberRow
            objectName: "remember"
            width: form.width
            height: 36
            padding: 0
            rightPadding: 8
            // Reached by Tab, not by a click, so that the mouse leaves the focus in the fields.
            focusPolicy: Qt.TabFocus
            text: "Ghi nhớ"
            checked: screen.login.isRemember
            onToggled: screen.login.toggleRemember()
            KeyNavigation.tab: signInButton
            KeyNavigation.backtab: password
            indicator.objectName: "rememberBox"
            // The style places the tick after the label only in a mirrored layout: a position of
            // our own would be overwritten by the style's binding once its indicator is built.
            // The label inside keeps the left-to-right layout.
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: false
            contentItem: Text {
                rightPadding: rememberRow.indicator.width + rememberRow.spacing
                Accessible.ignored: true
                verticalAlignment: Text.AlignVCenter
                text: rememberRow.text
                color: Theme.greyOnPage
                font.pixelSize: 11
            }
            FocusRing { shown: rememberRow.visualFocus }
        }

        ActionButton {
            id: signInButton
            objectName: "signIn"
            width: form.width
            height: 35
            topInset: 0
            bottomInset: 0
            // The label is drawn by the content item; the text names the button.
            text: "Đăng nhập"
            Accessible.name: signInButton.text
            // Enter signs in from the button only: in the fields it still does nothing.
            KeyNavigation.backtab: rememberRow
            contentItem: Text {
                text: "Đăng nhập"
                color: "white"
                font.bold: true
                font.pixelSize: 12
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 10
                color: Theme.accent
                Ripple {
                    anchors.fill: parent
                    clip: true
                    clipRadius: 10
                    pressed: signInButton.pressed
                    anchor: signInButton
                    active: signInButton.down || signInButton.visualFocus
                    color: Qt.rgba(1, 1, 1, 0.25)
                }
            }
            onClicked: screen.login.signInFromForm(userName.text, password.text)
        }
    }

    // The fields' context menu: the user name offers everything, the password only what keeps
    // the secret in: paste and select all.
    component FieldMenu: MouseArea {
        id: area
        required property TextField field
        required property bool full
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => menu.popup(area, mouse.x, mouse.y)
        Menu {
            id: menu
            objectName: area.field.objectName + "Menu"
            background: Surface {
                implicitWidth: 200
                implicitHeight: menu.Material.menuItemHeight
                radius: 3
                elevation: menu.Material.elevation
            }
            MenuItem { text: "Copy"; visible: area.full; height: visible ? implicitHeight : 0; onTriggered: area.field.copy() }
            MenuItem { text: "Cut"; visible: area.full; height: visible ? implicitHeight : 0; onTriggered: area.field.cut() }
            MenuItem { text: "Paste"; onTriggered: area.field.paste() }
            MenuItem { text: "Select all"; onTriggered: area.field.selectAll() }
        }
    }
}
