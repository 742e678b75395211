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

    LoginController {
        id: login
    }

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
            implicitWidth: (logo.implicitHeight > 0 ? bar.sizeUnit / 20 * logo.implicitWidth / logo.implicitHeight : 0)
                           + leftPadding + rightPadding
            contentItem: Image {
                id: logo
                source: "qrc:/assets/logo.png"
                fillMode: Image.PreserveAspectFit
            }
            Accessible.name: "Larkboard"
            onClicked: {
                login.signOutBackground()
                ControlPanelController.currentMenu = "none"
                WindowsSizeController.toStartingAfter(150)
            }
        }

        AbstractButton {
            id: avatarButton
            objectName: "avatar"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.sizeUnit / 20
            height: width
            onClicked: accountMenu.popup(avatarButton, bar.sizeUnit / 20, bar.sizeUnit / 20)
            Accessible.role: Accessible.Button
            Accessible.name: "Tài khoản"
            Accessible.description: Main.loginController.accountEmail
            Accessible.onPressAction: avatarButton.clicked()
            Keys.onReturnPressed: avatarButton.clicked()
            Keys.onEnterPressed: avatarButton.clicked()
            FocusRing {
                shown: avatarButton.visualFocus
                radius: width / 2
            }

            background: Rectangle {
                radius: width / 2
                color: Theme.accent
            }
            contentItem: Item {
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

            FocusReturn { popup: accountMenu }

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
                        login.signOut()
                    }
                }
            }
        }
    }
}
