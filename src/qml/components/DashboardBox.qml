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

    // Loaded by its file, not named as a type: named, the dashboard would be compiled with the
    // strip, on the way to the first live figures; the program compiles it once they are in.
    Loader {
        id: dashboard
        anchors.fill: parent
        active: ControlPanelController.currentMenu !== "none"
        source: "../screens/DetailScreen.qml"
    }

    Connections {
        // The loaded item's type is the file's, which the linter cannot see here.
        target: dashboard.item // qmllint disable type
        function onClosedFromKeyboard(product) { box.closedFromKeyboard(product) }
    }
}
