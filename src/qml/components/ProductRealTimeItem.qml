import QtQuick
import QtQuick.Controls
import Larkboard

// The control strip's live card of one product: its sales total, today's difference against
// yesterday with the trend, and whether its dashboard is open. A click opens that dashboard.
Item {
    id: card

    required property real sizeUnit
    required property string productName
    required property real saleData
    required property real compare
    required property bool isUp
    required property bool isSelected

    readonly property real u: card.sizeUnit
    readonly property color trendColour: card.isUp ? "#3CC480" : "#F44336"
    readonly property color mutedGrey: "#757575"

    implicitWidth: card.u * 0.27
    implicitHeight: card.u / 80 + card.u / 9

    // Each click keeps its own pause, so two quick clicks both reach the open panel in order.
    Component {
        id: delayedOpen
        Timer {
            required property string product
            interval: 200
            running: true
            onTriggered: {
                ControlPanelController.currentMenu = product
                DateTimeController.fetchData(ControlPanelController.currentMenu)
                destroy()
            }
        }
    }

    // Plain decimal without grouping, exact for every count below 2^53.
    function decimal(value: real): string {
        return Number(value).toFixed(0)
    }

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
                anchors.fill: parent
                anchors.leftMargin: card.u / 80
                anchors.rightMargin: card.u / 80
                anchors.topMargin: card.u / 25

                Column {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: "Tổng sức bán"
                        color: card.mutedGrey
                        font.pixelSize: card.u / 60
                    }
                    Text {
                        objectName: "saleDataText"
                        text: card.decimal(card.saleData)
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
                            text: card.decimal(card.compare)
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
                        Canvas {
                            id: trendArrow
                            objectName: "trendArrow"
                            property bool rising: card.isUp
                            property color colour: card.trendColour
                            anchors.bottom: compareText.bottom
                            anchors.bottomMargin: compareText.height - compareText.baselineOffset - 1
                            width: card.u / 40
                            height: card.u / 40
                            onRisingChanged: requestPaint()
                            onColourChanged: requestPaint()
                            // The trending-up and trending-down arrows, drawn on a 24-unit grid.
                            onPaint: {
                                const context = getContext("2d")
                                context.reset()
                                context.scale(width / 24, height / 24)
                                if (!rising) {
                                    context.translate(0, 24)
                                    context.scale(1, -1)
                                }
                                context.strokeStyle = colour
                                context.fillStyle = colour
                                context.lineWidth = 2.2
                                context.lineJoin = "round"
                                context.beginPath()
                                context.moveTo(2, 18)
                                context.lineTo(9, 11)
                                context.lineTo(13, 15)
                                context.lineTo(20, 8)
                                context.stroke()
                                context.beginPath()
                                context.moveTo(15, 5)
                                context.lineTo(22, 5)
                                context.lineTo(22, 12)
                                context.closePath()
                                context.fill()
                            }
                        }
                    }
                    Text {
                        text: "So với hôm qua"
                        color: card.mutedGrey
                        font.pixelSize: card.u / 90
                    }
                }
            }
        }

        // Rounded at the top only: a rounded rectangle whose lower corners a square strip covers.
        Item {
            id: header
            objectName: "header"
            readonly property color colour: card.isSelected ? "#06054D" : "#9E9E9E"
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
        }

        // The whole card is one click target with the style's ink ripple over it.
        ItemDelegate {
            objectName: "clickTarget"
            anchors.fill: parent
            padding: 0
            onClicked: {
                WindowsSizeController.toDetailing()
                delayedOpen.createObject(card, {product: card.productName})
            }
        }
    }
}
