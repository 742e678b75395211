import QtQuick
import Larkboard

// One figure card of the dashboard: a header line (an icon tile and a grey label, then an
// optional control) and the figure under it, left-aligned and centred vertically.
Rectangle {
    id: card

    required property real sizeUnit
    required property string icon
    required property string label
    property color tint: Theme.accent
    property real tileMargin: card.sizeUnit / 350
    // Shown after the label; nothing takes its place while it is null.
    property Component headerControl: null
    // The figure as shown, for assistive tools, which read the card as its label and figure.
    required property string spokenValue
    default property alias figure: figureColumn.data

    readonly property real u: card.sizeUnit

    implicitWidth: card.u / 7
    implicitHeight: card.u / 13
    radius: 10
    color: "white"

    Accessible.role: Accessible.StaticText
    Accessible.name: card.label + " " + card.spokenValue

    Column {
        id: content
        anchors.left: parent.left
        anchors.leftMargin: card.u / 90
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: card.u / 250

        Row {
            spacing: card.u / 80
            Rectangle {
                id: tile
                width: tileIcon.width + 2 * card.tileMargin
                height: width
                radius: 3
                color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, 0.12)
                anchors.verticalCenter: parent.verticalCenter
                MaterialIcon {
                    id: tileIcon
                    anchors.centerIn: parent
                    name: card.icon
                    size: card.u / 80
                    colour: card.tint
                }
            }
            Text {
                objectName: "label"
                Accessible.ignored: true
                anchors.verticalCenter: parent.verticalCenter
                text: card.label
                color: Theme.mutedText
                font.pixelSize: card.u / 80
            }
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: card.headerControl
                visible: status === Loader.Ready
            }
        }

        Column {
            id: figureColumn
            width: content.width
        }
    }
}
