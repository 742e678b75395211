import QtQuick
import Larkboard

// The dashboard box's content. The page is made anew whenever the open panel changes, so a
// switch to the other product rebuilds it whole while its figures update on their own.
Item {
    id: screen
    objectName: "detailScreen"

    // The page of this product was closed from the keyboard.
    signal closedFromKeyboard(string product)

    Repeater {
        model: ControlPanelController.currentMenu === "none" ? [] : [ControlPanelController.currentMenu]
        delegate: DetailPage {
            required property string modelData
            anchors.fill: parent
            menu: modelData
            figures: ProductItemController.figures(modelData)
            onClosedFromKeyboard: screen.closedFromKeyboard(modelData)
        }
    }
}
