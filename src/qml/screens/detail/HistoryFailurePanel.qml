import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Larkboard

// What the chart panel shows in place of the plot when the sales history could not be fetched:
// a short message and a button that asks for the same history again. Without it, empty lists
// would read as a week without sales.
Column {
    id: failure

    required property real sizeUnit
    readonly property real u: failure.sizeUnit

    spacing: failure.u / 80

    MaterialIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "cloud_off"
        size: failure.u / 30
        colour: Theme.mutedText
    }

    Text {
        objectName: "historyFailureText"
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Không tải được dữ liệu bán hàng"
        color: Theme.slateText
        font.pixelSize: failure.u / 60
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    FilledButton {
        objectName: "retryHistoryButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Thử lại"
        font.pixelSize: failure.u / 70
        // Material writes button texts in capitals; the text is shown as it is written.
        font.capitalization: Font.MixedCase
        Material.background: Theme.accent
        Material.foreground: "white"
        Accessible.name: text
        onClicked: DateTimeController.retryHistory()
    }
}
