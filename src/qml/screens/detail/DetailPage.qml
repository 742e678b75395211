import QtQuick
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

                ActionButton {
                    id: closeButton
                    objectName: "closeButton"
                    padding: page.u / 130
                    horizontalPadding: page.u / 130
                    topInset: 0
                    bottomInset: 0
                    leftInset: 0
                    rightInset: 0
                    flat: true
                    ringRound: true
                    Accessible.name: "Đóng"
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

        DateBar {
            objectName: "dateBar"
            Layout.fillWidth: true
            Layout.topMargin: page.u / 60
            Layout.bottomMargin: page.u / 60
            sizeUnit: page.u
            onCalendarRequested: calendar.open()
        }

        FigureCards {
            objectName: "cards"
            Layout.fillWidth: true
            Layout.leftMargin: page.u / 60
            Layout.rightMargin: page.u / 60
            sizeUnit: page.u
            figures: page.figures
            onTargetManagerRequested: targetManagerDialog.open()
        }

        ChartPanel {
            objectName: "chartPanel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: page.u / 60
            Layout.rightMargin: page.u / 60
            Layout.topMargin: page.u / 60
            Layout.bottomMargin: page.u / 30
            menu: page.menu
            sizeUnit: page.u
        }
    }

    Timer {
        id: managerKept
        interval: Pauses.readerGrace
    }

    // The calendar's days are made when it is first asked for, not with the dashboard, and are
    // let go a screen reader's grace after it closes, as the target manager's panel is: nothing
    // of it is kept from one opening to the next, since an opening starts from the clock's day.
    Loader {
        id: calendar
        objectName: "calendarLoader"
        active: false

        function open() {
            calendar.active = true
            const dialog = calendar.item as CalendarDialog
            dialog.open()
        }

        sourceComponent: CalendarDialog {
            objectName: "calendarDialog"
            sizeUnit: page.u // qmllint disable unqualified
            onAboutToHide: calendarKept.restart() // qmllint disable unqualified
        }
    }

    Timer {
        id: calendarKept
        interval: Pauses.readerGrace
        onTriggered: {
            const dialog = calendar.item as CalendarDialog
            if (dialog && !dialog.visible)
                calendar.active = false
        }
    }

    // Qt 6.4's Loader cannot make a component bound to this file's ids (ComponentBehavior: Bound),
    // so the components here reach its ids unbound, which the linter is told to accept.
    FadingDialog {
        id: targetManagerDialog
        objectName: "targetManagerDialog"
        padding: 0
        background: null
        contentWidth: managerLoader.width
        contentHeight: managerLoader.height

        onAboutToHide: managerKept.restart()

        // Made at the first opening, so the target controller exists from then on only, and kept
        // for a screen reader's grace after the closing (Pauses.readerGrace). The loader takes
        // the panel's own size, which the dialog then takes.
        Loader {
            id: managerLoader
            objectName: "targetManagerLoader"
            active: targetManagerDialog.visible || managerKept.running
            sourceComponent: TargetManager {
                productName: page.menu // qmllint disable unqualified
                figures: page.figures // qmllint disable unqualified
                sizeUnit: page.u // qmllint disable unqualified
            }
        }
    }
}
