pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Larkboard

// The control strip's live card of one product: its sales total, today's difference against
// yesterday with the trend, and whether its dashboard is open. A click opens that dashboard.
// While the figures are not live, the header carries a "cloud_off" mark and the figures fade.
Item {
    id: card

    required property real sizeUnit
    // The product's live figures; the figures as written come from here too, exact beyond the
    // 2^53 that a QML number holds.
    required property ProductFigures figures
    required property bool isSelected

    readonly property string productName: card.figures.productName
    readonly property bool isUp: card.figures.isUp
    readonly property bool stale: card.figures.stale
    readonly property string saleDataText: card.figures.totalText
    readonly property string compareText: card.figures.compareText
    // Which days the trend compares: today and yesterday, or those of a kept earlier document.
    readonly property string trendCaption: card.figures.trendDay === ""
                                           ? "So với hôm qua" : "Ngày " + card.figures.trendDay + " so với hôm trước"

    readonly property real u: card.sizeUnit
    readonly property color trendColour: card.isUp ? Theme.rising : Theme.falling

    // How the content's width is shared when the two groups do not both fit: a group that
    // needs at most half keeps what it needs and the other takes the rest; otherwise the two
    // figures get widths in proportion to what they need, so both shrink alike, and no group
    // gets less than its label and unit need. The figures shrink and then shorten within that.
    readonly property real groupGap: card.u / 80
    readonly property real sharedWidth: Math.max(0, figures.width - card.groupGap)
    readonly property real totalGroupWidth: {
        const total = totalGroup.naturalWidth
        const difference = compareGroup.naturalWidth
        const half = card.sharedWidth / 2
        if (total + difference <= card.sharedWidth || total <= half)
            return total
        if (difference <= half)
            return card.sharedWidth - difference
        const figures = totalFigure.implicitWidth + compareFigure.implicitWidth
        const proportional = totalFigure.implicitWidth * (card.sharedWidth - compareGroup.unitWidth) / figures
        return Math.max(totalGroup.fixedWidth, Math.min(proportional, card.sharedWidth - compareGroup.fixedWidth))
    }
    readonly property real compareGroupWidth: Math.min(compareGroup.naturalWidth,
                                                       card.sharedWidth - card.totalGroupWidth)

    // Figures cut short, each with the label it stands under, for the tool tip of the card.
    readonly property string shortenedFigures: {
        const lines = []
        if (totalFigure.truncated)
            lines.push("Tổng sức bán: " + card.saleDataText)
        if (compareFigure.truncated)
            lines.push(card.trendCaption + ": " + card.compareText + "sp")
        return lines.join("\n")
    }

    // Widens the window at once and shows the product's dashboard a moment later (a click on
    // the card, or on a notice about the product). Each call keeps its own pause, so two quick
    // clicks both reach the open panel in order.
    function openDashboard() {
        WindowsSizeController.toDetailing()
        const product = card.productName
        Pauses.after(card, 200, () => {
            ControlPanelController.currentMenu = product
            DateTimeController.fetchData(ControlPanelController.currentMenu)
        })
    }

    // The figures as a screen reader says them, with the direction in words where the card
    // shows it by colour and arrow, that the week's target is reached (what a desktop notice
    // also tells), and why they may be out of date while they are.
    readonly property string spokenFigures: {
        const reached = card.figures.target > 0 && card.figures.share >= 1
                        ? ", đã đạt target tuần " + card.figures.targetText : ""
        const figures = "Tổng sức bán " + card.saleDataText + ", " + (card.isUp ? "tăng " : "giảm ")
                        + card.compareText + " sp " + card.trendCaption.toLowerCase() + reached
        return card.stale && card.figures.staleDescription !== "" ? figures + ". " + card.figures.staleDescription : figures
    }

    // What the card tells assistive tools: the spoken figures once a change has settled. One
    // update of a document moves the total, the difference and the trend one after another, and
    // a screen reader says each change of the focused card's description aloud; told at once,
    // it would say the half-updated figures too.
    property string spokenDescription
    onSpokenFiguresChanged: Qt.callLater(card.settleSpokenDescription) // qmllint disable type
    Component.onCompleted: card.settleSpokenDescription()

    function settleSpokenDescription() {
        if (card.spokenDescription === card.spokenFigures)
            return
        card.spokenDescription = card.spokenFigures
        if (clickTarget.activeFocus)
            announcement.tell(card.spokenFigures)
    }

    function focusFromKeyboard() {
        clickTarget.forceActiveFocus(Qt.TabFocusReason)
    }

    // New figures of the card that has the focus, told as a notification that shows: Orca 43
    // cannot read the description change Qt 6.4 sends (it carries the object, not the text) and
    // says nothing for it, while it does say a notification as it appears. The figures of a card
    // without the focus change silently; its description still follows them.
    Item {
        id: announcement
        objectName: "figuresAnnouncement"
        visible: false
        Accessible.role: Accessible.Notification
        Accessible.name: ""

        function tell(text) {
            announcement.visible = false
            announcement.Accessible.name = text
            announcement.visible = true
        }
    }
    Connections {
        target: clickTarget
        function onActiveFocusChanged() {
            if (!clickTarget.activeFocus)
                announcement.visible = false
        }
    }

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
                id: outline
                required property int index
                x: -outline.index
                y: 1 + outline.index
                width: frame.width + 2 * outline.index
                height: frame.height + outline.index
                radius: 10 + outline.index
                color: "transparent"
                border.color: Qt.rgba(0, 0, 0, 0.07 - outline.index * 0.02)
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
                id: figures
                objectName: "figures"
                anchors.fill: parent
                anchors.leftMargin: card.u / 80
                anchors.rightMargin: card.u / 80
                anchors.topMargin: card.u / 25
                opacity: card.stale ? 0.6 : 1

                Column {
                    id: totalGroup
                    objectName: "totalGroup"
                    readonly property real naturalWidth: Math.max(totalGroup.fixedWidth, totalFigure.implicitWidth)
                    readonly property real fixedWidth: totalLabel.implicitWidth
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: totalLabel
                        text: "Tổng sức bán"
                        color: Theme.mutedText
                        font.pixelSize: card.u / 60
                    }
                    FigureText {
                        id: totalFigure
                        objectName: "saleDataText"
                        availableWidth: card.totalGroupWidth
                        ownToolTip: false
                        text: card.saleDataText
                        font.pixelSize: card.u / 32
                        font.weight: 700
                    }
                }

                Column {
                    id: compareGroup
                    objectName: "compareGroup"
                    readonly property real unitWidth: unitText.implicitWidth + trendArrow.width
                    readonly property real naturalWidth: Math.max(compareFigure.implicitWidth + compareGroup.unitWidth,
                                                                  compareGroup.fixedWidth)
                    readonly property real fixedWidth: Math.max(compareGroup.unitWidth, compareCaption.implicitWidth)
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    Row {
                        FigureText {
                            id: compareFigure
                            objectName: "compareText"
                            availableWidth: card.compareGroupWidth - compareGroup.unitWidth
                            ownToolTip: false
                            // The unit and the arrow sit on its baseline, which Qt gives for
                            // the line at the top; a smaller figure stays there with them.
                            verticalAlignment: Text.AlignTop
                            text: card.compareText
                            color: card.trendColour
                            font.pixelSize: card.u / 40
                            font.weight: 600
                        }
                        Text {
                            id: unitText
                            anchors.baseline: compareFigure.baseline
                            text: "sp"
                            color: card.trendColour
                            font.pixelSize: card.u / 80
                            font.weight: 600
                        }
                        MaterialIcon {
                            id: trendArrow
                            objectName: "trendArrow"
                            anchors.bottom: compareFigure.bottom
                            anchors.bottomMargin: compareFigure.height - compareFigure.baselineOffset - 1
                            name: card.isUp ? "trending_up" : "trending_down"
                            size: card.u / 40
                            colour: card.trendColour
                        }
                    }
                    Text {
                        id: compareCaption
                        text: card.trendCaption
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
        }

        // Over the header rather than in it: the software renderer draws no layered icon inside
        // a clipping item.
        MaterialIcon {
            objectName: "staleMark"
            visible: card.stale
            anchors.right: header.right
            anchors.rightMargin: 15
            anchors.verticalCenter: header.verticalCenter
            name: "cloud_off"
            size: card.u / 45
            colour: "white"
        }

        // The whole card is one click target with the style's ink ripple over it, and the one
        // object a screen reader hears: its name, and its figures as the description.
        RippleButton {
            id: clickTarget
            objectName: "clickTarget"
            anchors.fill: parent
            ringRadius: 12
            Accessible.name: card.productName
            Accessible.description: card.spokenDescription
            // The card takes the hover, so it tells the figures it had to cut short.
            ToolTip.visible: clickTarget.hovered && card.shortenedFigures !== ""
            ToolTip.text: card.shortenedFigures
            ToolTip.delay: Pauses.longPress
            onClicked: card.openDashboard()
        }
    }
}
