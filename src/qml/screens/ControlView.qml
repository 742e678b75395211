import QtQuick
import Larkboard

// The signed-in view: the strip at the right edge and, left of it, the open product's dashboard.
Item {
    id: control
    objectName: "controlView"

    required property url avatarUrl
    // heightUnit / scaleFactor: lengths wait for the screen's geometry and use scale 1 until then.
    readonly property real sizeUnit: WindowsSizeController.heightUnit
                                     / (WindowsSizeController.scaleFactor > 0 ? WindowsSizeController.scaleFactor : 1)

    // Every production of the control view asks who is signed in; live updates of the figures
    // ask again (the controller keeps one lookup in flight). Showing the last known figures, it
    // asks once the sign-in succeeds.
    Component.onCompleted: {
        if (Main.loginController.loginStatus === "Loged")
            Main.loginController.checkAdmin()
    }
    Connections {
        target: Main.loginController // qmllint disable type
        function onLoginStatusChanged() {
            if (Main.loginController.loginStatus === "Loged")
                Main.loginController.checkAdmin()
        }
    }
    Connections {
        // The controllers' common base is no QML type: the linter cannot see an object.
        target: ProductItemController // qmllint disable type
        function onSaleDataLarkChanged() { Main.loginController.checkAdmin() }
        function onSaleDataLarkSChanged() { Main.loginController.checkAdmin() }
    }

    // A click on a notice about a product opens its dashboard, as a click on its card does.
    Connections {
        target: NotificationController // qmllint disable type
        function onDashboardRequested(product) { strip.openDashboard(product) }
    }

    Row {
        anchors.right: parent.right
        height: parent.height

        DashboardBox {
            sizeUnit: control.sizeUnit
            height: 1.1 * control.sizeUnit
            onClosedFromKeyboard: product => strip.focusCard(product)
        }
        ControlStrip {
            id: strip
            sizeUnit: control.sizeUnit
            avatarUrl: control.avatarUrl
            height: 1.1 * control.sizeUnit
        }
    }
}
