import QtQuick
import Larkboard

// The box left of the strip that holds the open product's dashboard: no width while no panel is
// open, 0.7245 units wide while one is. It appears and goes at once, without a transition.
Item {
    id: box
    objectName: "dashboardBox"

    // heightUnit / scaleFactor.
    required property real sizeUnit

    // The dashboard of this product was closed from the keyboard.
    signal closedFromKeyboard(string product)

    width: ControlPanelController.currentMenu === "none" ? 0 : 0.7245 * box.sizeUnit

    Loader {
        anchors.fill: parent
        active: ControlPanelController.currentMenu !== "none"
        sourceComponent: DetailScreen {
            onClosedFromKeyboard: product => box.closedFromKeyboard(product)
        }
    }
}
