import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkboard

// The dashboard's four figure cards side by side, equal fillers sharing the free space between
// them: the range's total with the period before it, the two figures not measured yet, and this
// week's target with the share of it reached.
RowLayout {
    id: cards

    required property real sizeUnit
    // The figures of the product the dashboard shows.
    required property ProductFigures figures
    readonly property real u: cards.sizeUnit

    // The target card's control was pressed: the page opens the target manager.
    signal targetManagerRequested()

    spacing: 0

    FigureCard {
        id: totalCard
        objectName: "totalCard"
        sizeUnit: cards.u
        icon: "assessment"
        label: "Tổng phiếu"
        spokenValue: DateTimeController.totalTicketText
        Accessible.description: DateTimeController.previousPeriod.shown
                                ? DateTimeController.previousPeriod.spokenText : ""
        FigureText {
            objectName: "totalText"
            Accessible.ignored: true
            availableWidth: parent.width - cards.u / 90
            text: DateTimeController.totalTicketText
            font.pixelSize: cards.u / 45
            font.weight: 700

            // Hangs under the total outside the card's layout, so that the label and the
            // total stay where they are.
            Text {
                objectName: "previousPeriodText"
                Accessible.ignored: true
                anchors.top: parent.bottom
                width: totalCard.width - cards.u / 90 - cards.u / 120
                elide: Text.ElideRight
                visible: DateTimeController.previousPeriod.shown
                text: DateTimeController.previousPeriod.text
                color: DateTimeController.previousPeriod.rising ? Theme.gainText
                     : DateTimeController.previousPeriod.falling ? Theme.lossText : Theme.mutedText
                font.pixelSize: cards.u / 110
                // Names the earlier days the range is set against.
                HoverHandler { id: previousPeriodHover }
                ToolTip.visible: previousPeriodHover.hovered && ToolTip.text !== ""
                ToolTip.text: DateTimeController.previousPeriod.toolTip
                ToolTip.delay: Pauses.longPress
            }
        }
    }
    Item { Layout.fillWidth: true }
    FigureCard {
        sizeUnit: cards.u
        icon: "shopping_cart"
        label: "Sale Offline"
        tint: Theme.green
        spokenValue: "NaN"
        Text {
            text: "NaN"
            Accessible.ignored: true
            font.pixelSize: cards.u / 45
            font.weight: 700
        }
    }
    Item { Layout.fillWidth: true }
    FigureCard {
        sizeUnit: cards.u
        icon: "touch_app"
        label: "Sale Online"
        tint: Theme.blue
        spokenValue: "NaN"
        Text {
            text: "NaN"
            Accessible.ignored: true
            font.pixelSize: cards.u / 45
            font.weight: 700
        }
    }
    Item { Layout.fillWidth: true }
    FigureCard {
        id: targetCard
        objectName: "targetCard"
        sizeUnit: cards.u
        icon: "star_rate"
        label: "Target tuần"
        tint: Theme.orange
        tileMargin: 2
        headerControl: Main.loginController.isAdmination ? targetManagerControl : null
        spokenValue: cards.figures.targetText + ", " + ShareFormat.percentText(cards.figures.share)

        FigureText {
            objectName: "targetText"
            Accessible.ignored: true
            availableWidth: parent.width - cards.u / 90
            text: cards.figures.targetText
            font.pixelSize: cards.u / 60
            font.weight: 700
        }

        Item {
            id: progressLine
            objectName: "progressLine"
            readonly property real share: cards.figures.share
            width: parent.width - cards.u / 60
            height: Math.max(percentText.implicitHeight, cards.u / 500)

            Rectangle {
                id: track
                objectName: "progressTrack"
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, progressLine.width - percentText.width - 20)
                height: cards.u / 500
                color: Theme.divider
                Rectangle {
                    objectName: "progressFill"
                    width: track.width * ShareFormat.barFill(progressLine.share)
                    height: parent.height
                    color: Theme.accent
                }
            }
            // Leaves the bar at least half of the line, however long the share's text.
            FigureText {
                id: percentText
                objectName: "percentText"
                Accessible.ignored: true
                availableWidth: progressLine.width / 2
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: ShareFormat.percentText(progressLine.share)
                font.pixelSize: cards.u / 125
            }
        }
    }

    // Qt 6.4's Loader cannot make a component bound to this file's ids (ComponentBehavior: Bound),
    // so the components here reach its ids unbound, which the linter is told to accept.
    Component {
        id: targetManagerControl
        IconButton {
            objectName: "targetManagerControl"
            padding: 0
            topInset: 0
            bottomInset: 0
            implicitWidth: cards.u / 80 + 4 // qmllint disable unqualified
            implicitHeight: cards.u / 80 + 4 // qmllint disable unqualified
            Accessible.name: "Quản lý target tuần"
            onClicked: cards.targetManagerRequested() // qmllint disable unqualified
            contentItem: MaterialIcon {
                name: "keyboard_control"
                size: cards.u / 80 // qmllint disable unqualified
                colour: Theme.mutedText
            }
        }
    }
}
