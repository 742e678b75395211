pragma ComponentBehavior: Bound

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
            id: page
            required property string modelData
            anchors.fill: parent
            menu: page.modelData
            figures: ProductItemController.figures(page.modelData)
            onClosedFromKeyboard: screen.closedFromKeyboard(page.modelData)
        }
    }
}
