import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Larkboard

// The view while the sign-in waits: the logo, a turning indicator, and a line while the network
// is not there yet.
Item {
    objectName: "loadingView"

    Column {
        anchors.centerIn: parent
        spacing: 16
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/assets/logo.png"
            width: implicitWidth / 2
            height: implicitHeight / 2
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: true
            Material.accent: Theme.accent
        }
        Text {
            objectName: "waitingForNetwork"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: Main.loginController.waitingForNetwork
            text: "Đang chờ mạng…"
            color: Theme.mutedText
            font.pixelSize: 14
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
