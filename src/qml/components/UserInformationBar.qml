import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Larkboard

// The strip's top bar: the logo (back to the start square, credentials kept) and the avatar with
// the account menu ("Thông tin", "Đăng xuất").
Rectangle {
    id: bar

    required property real sizeUnit
    required property url avatarUrl

    width: parent ? parent.width : 0
    height: sizeUnit / 11
    color: "white"

    // A soft shadow under the bar.
    Rectangle {
        anchors.top: parent.bottom
        width: parent.width
        height: 4
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#22000000" }
            GradientStop { position: 1.0; color: "#00000000" }
        }
    }

    // The sign-out's controller, held as a typed property: the controllers' common base is no QML
    // type, so the linter could not tell that it is an object the view may hold.
    readonly property LoginController login: LoginController {}

    Row {
        anchors.fill: parent
        readonly property real gap: (width - logoButton.width - avatarButton.width) / 3
        spacing: gap
        leftPadding: gap

        RippleButton {
            id: logoButton
            objectName: "logo"
            anchors.verticalCenter: parent.verticalCenter
            padding: 2
            // The logo at u/20 high, as wide as its proportions make it.
            implicitHeight: bar.sizeUnit / 20 + topPadding + bottomPadding
            implicitWidth: (logoButton.implicitContentHeight > 0
                            ? bar.sizeUnit / 20 * logoButton.implicitContentWidth / logoButton.implicitContentHeight : 0)
                           + leftPadding + rightPadding
            contentItem: Image {
                source: "qrc:/assets/logo.png"
                fillMode: Image.PreserveAspectFit
            }
            Accessible.name: "Larkboard"
            onClicked: {
                bar.login.signOutBackground()
                ControlPanelController.currentMenu = "none"
                WindowsSizeController.toStartingAfter(150)
            }
        }

        ActionButton {
            id: avatarButton
            objectName: "avatar"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.sizeUnit / 20
            height: width
            padding: 0
            horizontalPadding: 0
            topInset: 0
            bottomInset: 0
            ringRound: true
            onClicked: accountMenu.popup(avatarButton, bar.sizeUnit / 20, bar.sizeUnit / 20)
            Accessible.role: Accessible.Button
            Accessible.name: "Tài khoản"
            Accessible.description: Main.loginController.accountEmail

            background: Rectangle {
                radius: width / 2
                color: Theme.accent
            }
            // The disc is drawn over the whole button, not laid out as its content.
            contentItem: null
            Item {
                anchors.fill: parent
                anchors.margins: bar.sizeUnit / 700

                // While the picture loads, and when it cannot be had, the disc shows the signed-in
                // user's first letter instead of staying empty.
                Text {
                    objectName: "avatarLetter"
                    anchors.centerIn: parent
                    visible: !avatar.pictureShown
                    text: Main.loginController.accountEmail.charAt(0).toUpperCase()
                    color: "white"
                    font.pixelSize: parent.height * 0.55
                    font.weight: 600
                    Accessible.ignored: true
                }
                Canvas {
                    id: avatar
                    property bool pictureShown: false
                    anchors.fill: parent
                    Component.onCompleted: loadImage(bar.avatarUrl)
                    onImageLoaded: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        avatar.pictureShown = isImageLoaded(bar.avatarUrl)
                        if (!avatar.pictureShown)
                            return
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI)
                        ctx.clip()
                        ctx.drawImage(bar.avatarUrl, 0, 0, width, height)
                    }
                }
            }

            FocusReturn {
                id: accountFocus
                popup: accountMenu
            }

            Menu {
                id: accountMenu
                objectName: "accountMenu"
                Material.background: "white"
                Material.elevation: 2
                background: Surface {
                    implicitWidth: 200
                    implicitHeight: accountMenu.Material.menuItemHeight
                    radius: 3
                    elevation: accountMenu.Material.elevation
                }
                // Opened from the keyboard, the first entry is chosen at once, so that a screen
                // reader says it as the menu opens; opened by a click, none is.
                onAboutToShow: accountMenu.currentIndex = -1
                onOpened: {
                    if (accountFocus.previousFromKeyboard)
                        accountMenu.currentIndex = 0
                }
                MenuItem {
                    id: infoItem
                    objectName: "info"
                    // Qt 6.4 leaves a menu item's press action for assistive tools to the view.
                    Accessible.onPressAction: infoItem.triggered()
                    text: "Thông tin"
                    font.pixelSize: bar.sizeUnit / 62
                    implicitHeight: Math.max(bar.sizeUnit / 200, contentItem.implicitHeight + topPadding + bottomPadding)
                    onTriggered: {
                        accountMenu.close()
                        Notices.show("Đang phát triển", "Chức năng đang trong giai đoạn phát triển", 3000)
                    }
                }
                MenuItem {
                    id: signOutItem
                    objectName: "signOut"
                    Accessible.onPressAction: signOutItem.triggered()
                    text: "Đăng xuất"
                    font.pixelSize: bar.sizeUnit / 62
                    implicitHeight: Math.max(bar.sizeUnit / 200, contentItem.implicitHeight + topPadding + bottomPadding)
                    onTriggered: {
                        accountMenu.close()
                        ControlPanelController.currentMenu = "none"
                        bar.login.signOut()
                    }
                }
            }
        }
    }
}
