import QtQuick
import Larkboard

// The control strip: the user bar over the live cards of both products. Each card shows its
// product's figures and whether its dashboard is the open one.
Column {
    id: strip
    objectName: "strip"

    // heightUnit / scaleFactor: every length of the strip is a fraction of it.
    required property real sizeUnit
    required property url avatarUrl

    width: 0.27 * strip.sizeUnit

    // The keyboard's way back from a closed dashboard: the card that opened it.
    function focusCard(product: string) {
        (product === "Lark" ? larkCard : larkSCard).focusFromKeyboard()
    }

    function openDashboard(product: string) {
        (product === "Lark" ? larkCard : larkSCard).openDashboard()
    }

    UserInformationBar {
        sizeUnit: strip.sizeUnit
        avatarUrl: strip.avatarUrl
    }
    ProductRealTimeItem {
        id: larkCard
        objectName: "larkCard"
        width: strip.width
        sizeUnit: strip.sizeUnit
        figures: ProductItemController.figures("Lark")
        isSelected: ControlPanelController.currentMenu === "Lark"
    }
    ProductRealTimeItem {
        id: larkSCard
        objectName: "larkSCard"
        width: strip.width
        sizeUnit: strip.sizeUnit
        figures: ProductItemController.figures("LarkS")
        isSelected: ControlPanelController.currentMenu === "LarkS"
    }
    // While the figures above are the last known ones and the sign-in waits for the network.
    Text {
        objectName: "waitingForNetwork"
        width: strip.width
        topPadding: strip.sizeUnit / 80
        visible: Main.loginController.waitingForNetwork
        horizontalAlignment: Text.AlignHCenter
        text: "Đang chờ mạng…"
        color: Theme.mutedText
        font.pixelSize: strip.sizeUnit / 70
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
