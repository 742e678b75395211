import QtQuick
import QtQuick.Controls
import Larkboard

// The control strip's live card of one product: its sales total, today's difference against
// yesterday with the trend, and whether its dashboard is open. A click opens that dashboard.
// While the figures are not live, the header carries a "cloud_off" mark and the figures fade.
Item {
    id: card

    required property real sizeUnit
    required property string productName
    required property real saleData
    required property real compare
    required property bool isUp
    required property bool isSelected
    required property bool stale
    required property string staleDescription

    readonly property real u: card.sizeUnit
    readonly property color trendColour: card.isUp ? Theme.rising : Theme.falling

    implicitWidth: card.u * 0.27
    implicitHeight: card.u / 80 + card.u / 9

    Item {
        id: frame
        anchors.fill: parent
        anchors.leftMargin: card.u / 80
        anchors.rightMargin: card.u / 80
        anchors.topMargin: card.u / 80

        // A soft shadow: a few widening, fading outlines below the body.
        Repeater {
            model: 3
            Rectangle {
                required property int index
                x: -index
                y: 1 + index
                width: frame.width + 2 * index
                height: frame.height + index
                radius: 10 + index
                color: "transparent"
                border.color: Qt.rgba(0, 0, 0, 0.07 - index * 0.02)
                border.width: 1
            }
        }

        Rectangle {
            id: body
            objectName: "body"
            anchors.fill: parent
            radius: 10
            color: "white"

            Item {
                objectName: "figures"
                anchors.fill: parent
                anchors.leftMargin: card.u / 80
                anchors.rightMargin: card.u / 80
                anchors.topMargin: card.u / 25
                opacity: card.stale ? 0.6 : 1

                Column {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: "Tổng sức bán"
                        color: Theme.mutedText
                        font.pixelSize: card.u / 60
                    }
                    Text {
                        objectName: "saleDataText"
                        text: Theme.decimal(card.saleData)
                        font.pixelSize: card.u / 32
                        font.weight: 700
                    }
                }

                Column {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    Row {
                        Text {
                            id: compareText
                            objectName: "compareText"
                            text: Theme.decimal(card.compare)
                            color: card.trendColour
                            font.pixelSize: card.u / 40
                            font.weight: 600
                        }
                        Text {
                            anchors.baseline: compareText.baseline
                            text: "sp"
                            color: card.trendColour
                            font.pixelSize: card.u / 80
                            font.weight: 600
                        }
                        MaterialIcon {
                            objectName: "trendArrow"
                            anchors.bottom: compareText.bottom
                            anchors.bottomMargin: compareText.height - compareText.baselineOffset - 1
                            name: card.isUp ? "trending_up" : "trending_down"
                            size: card.u / 40
                            colour: card.trendColour
                        }
                    }
                    Text {
                        text: "So với hôm qua"
                        color: Theme.mutedText
                        font.pixelSize: card.u / 90
                    }
                }
            }
        }

        // Rounded at the top only: a rounded rectangle whose lower corners a square strip covers.
        Item {
            id: header
            objectName: "header"
            readonly property color colour: card.isSelected ? Theme.accent : Theme.idleHeader
            width: parent.width
            height: card.u / 29
            clip: true
            Rectangle {
                width: parent.width
                height: parent.height + 10
                radius: 10
                color: header.colour
            }
            Text {
                anchors.left: parent.left
                anchors.leftMargin: 15
                anchors.verticalCenter: parent.verticalCenter
                text: card.productName
                color: "white"
                font.pixelSize: card.u / 50
                font.weight: 600
            }
            MaterialIcon {
                objectName: "staleMark"
                visible: card.stale
                anchors.right: parent.right
                anchors.rightMargin: 15
                anchors.verticalCenter: parent.verticalCenter
                name: "cloud_off"
                size: card.u / 45
                colour: "white"
            }
        }

        // The whole card is one click target with the style's ink ripple over it.
        ItemDelegate {
            objectName: "clickTarget"
            anchors.fill: parent
            padding: 0
            Accessible.description: card.staleDescription
            onClicked: {
                WindowsSizeController.toDetailing()
                // Each click keeps its own pause, so two quick clicks both reach the open panel
                // in order.
                const product = card.productName
                Pauses.after(card, 200, () => {
                    ControlPanelController.currentMenu = product
                    DateTimeController.fetchData(ControlPanelController.currentMenu)
                })
            }
        }
    }
}
