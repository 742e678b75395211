import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Larkboard

// The dashboard of the product whose panel is open: header with the close control, the date
// bar that opens the calendar, four figure cards and the bar chart of the daily sales. It holds
// no state; each figure is its own binding on the controller value it shows.
Rectangle {
    id: page
    objectName: "detailPage"

    // The open panel this page was made for; the screen makes a new page when it changes.
    required property string menu
    // The figures of the product that `menu` names.
    required property ProductFigures figures

    readonly property real u: WindowsSizeController.heightUnit
                              / (WindowsSizeController.scaleFactor > 0 ? WindowsSizeController.scaleFactor : 1)

    color: Theme.page

    // Closing from the keyboard: the focus goes back to the product's card in the strip.
    signal closedFromKeyboard()

    // The line under the total asks for the period before the range only while a page shows it.
    // Every new page starts on days, whatever the page before it (or the user before) chose.
    Component.onCompleted: {
        DateTimeController.chart.grouping = SalesChart.Day
        DateTimeController.previousPeriod.watch()
    }
    Component.onDestruction: DateTimeController.previousPeriod.unwatch()

    // The page goes at once; the window narrows 100 ms later, a pause the controller keeps.
    function close() {
        const fromKeyboard = closeButton.visualFocus
        WindowsSizeController.toControllingAfter(100)
        if (fromKeyboard)
            page.closedFromKeyboard()
        ControlPanelController.currentMenu = "none"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "header"
            Layout.fillWidth: true
            implicitHeight: headerRow.implicitHeight + 2 * page.u / 40
            color: "white"

            RowLayout {
                id: headerRow
                anchors.fill: parent
                anchors.margins: page.u / 40

                Column {
                    Layout.fillWidth: true
                    Text {
                        objectName: "title"
                        text: "Doanh số bán hàng " + page.menu
                        font.pixelSize: page.u / 56
                        font.weight: 700
                    }
                    Text {
                        text: "Theo dõi sức bán của sản phẩm"
                        color: Theme.mutedText
                        font.pixelSize: page.u / 70
                    }
                }

                RoundButton {
                    id: closeButton
                    objectName: "closeButton"
                    padding: page.u / 130
                    topInset: 0
                    bottomInset: 0
                    leftInset: 0
                    rightInset: 0
                    flat: true
                    Accessible.name: "Đóng"
                    Accessible.onPressAction: closeButton.clicked()
                    Keys.onReturnPressed: closeButton.clicked()
                    Keys.onEnterPressed: closeButton.clicked()
                    FocusRing {
                        shown: closeButton.visualFocus
                        radius: width / 2
                    }
                    onClicked: page.close()
                    contentItem: MaterialIcon {
                        name: "keyboard_arrow_right"
                        size: page.u / 60
                        colour: Theme.accent
                    }
                    background: Rectangle {
                        radius: width / 2
                        color: closeButton.down ? Theme.softButtonPressed : Theme.softButton
                    }
                }
            }
        }

        // The whole width is one click target, the empty space left of the dates included.
        Item {
            objectName: "dateBar"
            Layout.fillWidth: true
            Layout.topMargin: page.u / 60
            Layout.bottomMargin: page.u / 60
            implicitHeight: dates.implicitHeight

            RippleButton {
                id: dateBarTarget
                objectName: "dateBarTarget"
                anchors.fill: parent
                ringGap: 0
                // Both dates as shown, told once a new range has settled: a range arrives as
                // its start and then its end, and a screen reader would say the half-changed
                // pair too.
                readonly property string shownDates: DateTimeController.startDateText + " - "
                                                     + DateTimeController.endDateText
                property string spokenDates
                function settleSpokenDates() {
                    dateBarTarget.spokenDates = dateBarTarget.shownDates
                }
                onShownDatesChanged: Qt.callLater(dateBarTarget.settleSpokenDates)
                Component.onCompleted: dateBarTarget.settleSpokenDates()
                Accessible.name: "Chọn khoảng ngày"
                Accessible.description: dateBarTarget.spokenDates
                onClicked: calendar.open()
            }

            // Ranges relative to today in one step, left of the dates; the rest of the bar
            // still opens the calendar.
            ToolButton {
                id: quickRangeButton
                objectName: "quickRangeButton"
                anchors.right: dates.left
                anchors.rightMargin: page.u / 100
                anchors.verticalCenter: parent.verticalCenter
                padding: page.u / 250
                topInset: 0
                bottomInset: 0
                leftInset: 0
                rightInset: 0
                implicitWidth: page.u / 60 + 2 * padding
                implicitHeight: page.u / 60 + 2 * padding
                Accessible.name: "Khoảng thời gian"
                Accessible.onPressAction: quickRangeButton.clicked()
                Keys.onReturnPressed: quickRangeButton.clicked()
                Keys.onEnterPressed: quickRangeButton.clicked()
                FocusRing { shown: quickRangeButton.visualFocus }
                onClicked: quickRangeMenu.popup(quickRangeButton, 0, quickRangeButton.height)
                contentItem: MaterialIcon {
                    name: "date_range"
                    size: page.u / 60
                    colour: Theme.accent
                }
                background: Rectangle {
                    radius: 4
                    color: quickRangeButton.down ? Theme.softButtonPressed : "white"
                }

                FocusReturn { popup: quickRangeMenu }

                Menu {
                    id: quickRangeMenu
                    objectName: "quickRangeMenu"
                    Material.background: "white"
                    Material.elevation: 2
                    background: Surface {
                        implicitWidth: 200
                        implicitHeight: quickRangeMenu.Material.menuItemHeight
                        radius: 3
                        elevation: quickRangeMenu.Material.elevation
                    }
                    // Each opening starts from the top, not from the last choice.
                    onAboutToShow: quickRangeMenu.currentIndex = -1

                    Instantiator {
                        model: [
                            {key: "today", label: "Hôm nay"},
                            {key: "last7Days", label: "7 ngày qua"},
                            {key: "thisWeek", label: "Tuần này"},
                            {key: "thisMonth", label: "Tháng này"},
                            {key: "last30Days", label: "30 ngày qua"},
                            {key: "thisYear", label: "Năm nay"}
                        ]
                        delegate: MenuItem {
                            id: rangeItem
                            required property var modelData
                            objectName: "quickRange-" + rangeItem.modelData.key
                            text: rangeItem.modelData.label
                            font.pixelSize: page.u / 70
                            // Qt 6.4 leaves a menu item's press action for assistive tools to the view.
                            Accessible.onPressAction: rangeItem.triggered()
                            onTriggered: {
                                quickRangeMenu.close()
                                DateTimeController.chooseQuickRange(rangeItem.modelData.key, ControlPanelController.currentMenu)
                            }
                        }
                        onObjectAdded: (index, object) => quickRangeMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => quickRangeMenu.removeItem(object)
                    }
                }
            }

            Row {
                id: dates
                anchors.right: parent.right
                anchors.rightMargin: page.u / 60
                anchors.verticalCenter: parent.verticalCenter
                spacing: page.u / 200

                Repeater {
                    model: [
                        {name: "startDate", size: page.u / 70},
                        {name: "dash", size: page.u / 45},
                        {name: "endDate", size: page.u / 70}
                    ]
                    Rectangle {
                        required property var modelData
                        anchors.verticalCenter: parent.verticalCenter
                        width: boxText.implicitWidth + 2 * page.u / 100
                        height: boxText.implicitHeight + 2 * page.u / 250
                        radius: 4
                        color: modelData.name === "dash" ? "transparent" : "white"
                        Text {
                            id: boxText
                            objectName: modelData.name + "Text"
                            anchors.centerIn: parent
                            text: modelData.name === "startDate" ? DateTimeController.startDateText
                                : modelData.name === "endDate" ? DateTimeController.endDateText : "-"
                            font.pixelSize: modelData.size
                            font.weight: 700
                        }
                    }
                }
            }
        }

        // Equal fillers share the free space equally between the four cards.
        RowLayout {
            id: cards
            objectName: "cards"
            Layout.fillWidth: true
            Layout.leftMargin: page.u / 60
            Layout.rightMargin: page.u / 60
            spacing: 0

            FigureCard {
                id: totalCard
                objectName: "totalCard"
                sizeUnit: page.u
                icon: "assessment"
                label: "Tổng phiếu"
                spokenValue: DateTimeController.totalTicketText
                Accessible.description: DateTimeController.previousPeriod.shown
                                        ? DateTimeController.previousPeriod.spokenText : ""
                FigureText {
                    objectName: "totalText"
                    Accessible.ignored: true
                    availableWidth: parent.width - page.u / 90
                    text: DateTimeController.totalTicketText
                    font.pixelSize: page.u / 45
                    font.weight: 700

                    // Hangs under the total outside the card's layout, so that the label and the
                    // total stay where they are.
                    Text {
                        objectName: "previousPeriodText"
                        Accessible.ignored: true
                        anchors.top: parent.bottom
                        width: totalCard.width - page.u / 90 - page.u / 120
                        elide: Text.ElideRight
                        visible: DateTimeController.previousPeriod.shown
                        text: DateTimeController.previousPeriod.text
                        color: DateTimeController.previousPeriod.rising ? Theme.gainText
                             : DateTimeController.previousPeriod.falling ? Theme.lossText : Theme.mutedText
                        font.pixelSize: page.u / 110
                        // Names the earlier days the range is set against.
                        HoverHandler { id: previousPeriodHover }
                        ToolTip.visible: previousPeriodHover.hovered && ToolTip.text !== ""
                        ToolTip.text: DateTimeController.previousPeriod.toolTip
                        ToolTip.delay: Qt.styleHints.mousePressAndHoldInterval
                    }
                }
            }
            Item { Layout.fillWidth: true }
            FigureCard {
                sizeUnit: page.u
                icon: "shopping_cart"
                label: "Sale Offline"
                tint: Theme.green
                spokenValue: "NaN"
                Text {
                    text: "NaN"
                    Accessible.ignored: true
                    font.pixelSize: page.u / 45
                    font.weight: 700
                }
            }
            Item { Layout.fillWidth: true }
            FigureCard {
                sizeUnit: page.u
                icon: "touch_app"
                label: "Sale Online"
                tint: Theme.blue
                spokenValue: "NaN"
                Text {
                    text: "NaN"
                    Accessible.ignored: true
                    font.pixelSize: page.u / 45
                    font.weight: 700
                }
            }
            Item { Layout.fillWidth: true }
            FigureCard {
                id: targetCard
                objectName: "targetCard"
                sizeUnit: page.u
                icon: "star_rate"
                label: "Target tuần"
                tint: Theme.orange
                tileMargin: 2
                headerControl: Main.loginController.isAdmination ? targetManagerControl : null
                spokenValue: page.figures.targetText + ", " + ShareFormat.percentText(page.figures.share)

                FigureText {
                    objectName: "targetText"
                    Accessible.ignored: true
                    availableWidth: parent.width - page.u / 90
                    text: page.figures.targetText
                    font.pixelSize: page.u / 60
                    font.weight: 700
                }

                Item {
                    id: progressLine
                    objectName: "progressLine"
                    readonly property real share: page.figures.share
                    width: parent.width - page.u / 60
                    height: Math.max(percentText.implicitHeight, page.u / 500)

                    Rectangle {
                        id: track
                        objectName: "progressTrack"
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(0, progressLine.width - percentText.width - 20)
                        height: page.u / 500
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
                        font.pixelSize: page.u / 125
                    }
                }
            }
        }

        Rectangle {
            id: chartPanel
            objectName: "chartPanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: page.u / 60
            Layout.rightMargin: page.u / 60
            Layout.topMargin: page.u / 60
            Layout.bottomMargin: page.u / 30
            radius: 10
            color: "white"

            // Over the legend's line at the right, where the plot leaves room, so the chart keeps
            // its place; before the chart in the Tab order, as above it on the screen.
            ChartHeader {
                objectName: "chartHeader"
                z: 1
                anchors.top: chart.top
                anchors.right: chart.right
                visible: !DateTimeController.historyFailed
                sizeUnit: page.u
                salesChart: DateTimeController.chart
                panel: chartPanel
            }

            // A failed fetch takes the plot's place, so that no empty chart reads as no sales.
            BarChart {
                id: chart
                objectName: "chart"
                anchors.fill: parent
                anchors.margins: page.u / 60
                visible: !DateTimeController.historyFailed
                // By day exactly DateTimeController.listData; summed by week or month on demand.
                series: DateTimeController.chart.series
                categoryTitles: DateTimeController.chart.titles
                font: Qt.font({pixelSize: Math.max(9, page.u / 80)})
                // The last stop of the page's Tab order; a click takes the focus too, so the
                // arrows go on from the clicked bar.
                activeFocusOnTab: true
                Accessible.role: Accessible.Chart
                Accessible.name: "Biểu đồ sức bán " + page.menu
                Accessible.description: chart.selectedText !== "" ? chart.selectedText
                    : DateTimeController.startDateText + " - " + DateTimeController.endDateText
                      + ", Tổng phiếu " + DateTimeController.totalTicketText
                FocusRing {
                    shown: chart.visualFocus
                    gap: page.u / 120
                }

                // The selected bar's figure, just above it (over it when no room is left).
                Rectangle {
                    id: selectedFigure
                    objectName: "selectedFigure"
                    readonly property rect bar: chart.selectedBar
                    visible: chart.selectedText !== "" && bar.width > 0
                    width: figureText.implicitWidth + page.u / 80
                    height: figureText.implicitHeight + page.u / 200
                    x: Math.max(0, Math.min(chart.width - width, bar.x + bar.width / 2 - width / 2))
                    y: Math.max(0, bar.y - height - page.u / 250)
                    radius: 3
                    color: Theme.accent
                    Text {
                        id: figureText
                        objectName: "selectedFigureText"
                        anchors.centerIn: parent
                        text: chart.selectedText
                        color: "white"
                        font.pixelSize: Math.max(9, page.u / 85)
                        font.weight: 700
                    }
                }

                // The hovered bar's figure after the usual delay, with what a partial period's
                // mark means.
                ToolTip {
                    id: barTip
                    objectName: "barToolTip"
                    readonly property int category: chart.hoveredCategory
                    readonly property rect bar: chart.categoryBar(barTip.category)
                    readonly property string note: barTip.category >= 0
                        ? (DateTimeController.chart.notes[barTip.category] || "") : ""
                    visible: barTip.category >= 0
                    delay: Qt.styleHints.mousePressAndHoldInterval
                    text: chart.categoryText(barTip.category) + (barTip.note !== "" ? "\n" + barTip.note : "")
                    x: Math.max(0, Math.min(chart.width - width, bar.x + bar.width / 2 - width / 2))
                    y: Math.max(0, bar.y - height - page.u / 250)
                }
            }


            HistoryFailurePanel {
                objectName: "historyFailure"
                anchors.centerIn: parent
                visible: DateTimeController.historyFailed
                sizeUnit: page.u
            }

            // Runs along the top edge, inside the rounded corners, only while an answer is late.
            ProgressBar {
                objectName: "historyProgress"
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: parent.radius
                anchors.rightMargin: parent.radius
                // Hidden, it stops animating too: an idle page draws nothing.
                indeterminate: DateTimeController.historyLoading
                visible: DateTimeController.historyLoading
                Material.accent: Theme.accent
            }
        }
    }

    Component {
        id: targetManagerControl
        ToolButton {
            id: managerControl
            objectName: "targetManagerControl"
            padding: 0
            topInset: 0
            bottomInset: 0
            implicitWidth: page.u / 80 + 4
            implicitHeight: page.u / 80 + 4
            Accessible.name: "Quản lý target tuần"
            Accessible.onPressAction: targetManagerDialog.open()
            Keys.onReturnPressed: targetManagerDialog.open()
            Keys.onEnterPressed: targetManagerDialog.open()
            FocusRing { shown: managerControl.visualFocus }
            onClicked: targetManagerDialog.open()
            contentItem: MaterialIcon {
                name: "keyboard_control"
                size: page.u / 80
                colour: Theme.mutedText
            }
        }
    }

    CalendarDialog {
        id: calendar
        objectName: "calendarDialog"
        sizeUnit: page.u
    }

    FadingDialog {
        id: targetManagerDialog
        objectName: "targetManagerDialog"
        padding: 0
        background: null
        contentWidth: managerLoader.width
        contentHeight: managerLoader.height

        // Made at the first opening, so the target controller exists from then on only. The
        // loader takes the panel's own size, which the dialog then takes.
        Loader {
            id: managerLoader
            objectName: "targetManagerLoader"
            active: targetManagerDialog.visible
            sourceComponent: TargetManager {
                productName: page.menu
                figures: page.figures
                sizeUnit: page.u
            }
        }
    }
}
