pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkboard

// The date-range dialog of the dashboard: one month of Sunday-first weeks in English (United
// States), 1900 to 2100. It opens on the clock's month with the clock's day and the five before
// it selected; every change of the selection stores the range and fetches its sales history.
FadingDialog {
    id: dialog

    required property real sizeUnit
    readonly property real u: dialog.sizeUnit
    property int shownYear: 2000
    property int shownMonth: 0
    readonly property alias selection: selection

    width: dialog.u / 2
    height: dialog.u / 2
    padding: dialog.u / 90

    background: Rectangle {
        radius: 10
        color: "white"
    }

    // Opening only shows the selection; nothing is stored or fetched until the user chooses.
    onAboutToShow: {
        selection.reset()
        dialog.shownYear = selection.yearOf(selection.today)
        dialog.shownMonth = selection.monthIndexOf(selection.today)
    }

    function showMonth(step: int) {
        const index = dialog.shownYear * 12 + dialog.shownMonth + step
        if (index < 1900 * 12 || index > 2100 * 12 + 11)
            return
        dialog.shownYear = Math.floor(index / 12)
        dialog.shownMonth = index % 12
    }

    DateRangeSelection {
        id: selection
        onChosen: {
            DateTimeController.startDateText = selection.startText
            DateTimeController.endDateText = selection.endText
            DateTimeController.fetchData(ControlPanelController.currentMenu)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: dialog.u / 150

        RowLayout {
            Layout.fillWidth: true
            IconButton {
                id: previousMonth
                objectName: "previousMonth"
                enabled: dialog.shownYear > 1900 || dialog.shownMonth > 0
                Accessible.name: "Tháng trước"
                onClicked: dialog.showMonth(-1)
                contentItem: MaterialIcon {
                    name: "keyboard_arrow_left"
                    size: dialog.u / 40
                    colour: parent.enabled ? Theme.accent : Theme.disabled
                }
            }
            Label {
                id: monthTitle
                objectName: "monthTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: grid.locale.standaloneMonthName(dialog.shownMonth, Locale.LongFormat) + " " + dialog.shownYear // qmllint disable type
                font.pixelSize: dialog.u / 50
                font.weight: 700
            }
            IconButton {
                id: nextMonth
                objectName: "nextMonth"
                enabled: dialog.shownYear < 2100 || dialog.shownMonth < 11
                Accessible.name: "Tháng sau"
                onClicked: dialog.showMonth(1)
                contentItem: MaterialIcon {
                    name: "keyboard_arrow_right"
                    size: dialog.u / 40
                    colour: parent.enabled ? Theme.accent : Theme.disabled
                }
            }
        }

        DayOfWeekRow {
            Layout.fillWidth: true
            locale: grid.locale // qmllint disable type
            delegate: Text {
                required property string shortName
                text: shortName
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Theme.mutedText
                font.pixelSize: dialog.u / 70
            }
        }

        // Six Sunday-first weeks from the Sunday on or before the first of the month, drawn by
        // a plain grid: Qt 6.4's MonthGrid warns on standard error for every day it makes.
        Item {
            id: grid
            objectName: "monthGrid"
            // The month shown, as its title reads; its days follow as buttons.
            Accessible.name: monthTitle.text
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property var locale: Qt.locale("en_US")
            readonly property int month: dialog.shownMonth
            readonly property int year: dialog.shownYear
            readonly property int leadingDays: new Date(grid.year, grid.month, 1).getDay()
            readonly property alias contentItem: days
            implicitHeight: 6 * dialog.u / 20

            Grid {
                id: days
                anchors.fill: parent
                columns: 7
                rows: 6

                Repeater {
                    model: 42
                    delegate: Item {
                        id: cell
                        required property int index
                        readonly property var date: new Date(grid.year, grid.month, 1 - grid.leadingDays + cell.index)
                        readonly property int day: cell.date.getDate()
                        readonly property int month: cell.date.getMonth()
                        readonly property int year: cell.date.getFullYear()
                        // Days of the neighbouring months leave their place empty.
                        readonly property bool shown: cell.month === grid.month
                        // The selection goes before the days when the page is torn down.
                        readonly property int dayNumber: selection?.dayNumber(cell.year, cell.month + 1, cell.day) ?? -1
                        readonly property bool inRange: cell.dayNumber >= selection?.startDay && cell.dayNumber <= selection?.endDay
                        readonly property bool isEnd: cell.dayNumber === selection?.startDay || cell.dayNumber === selection?.endDay
                        readonly property bool choosable: cell.shown && cell.dayNumber >= selection?.firstDay
                                                          && cell.dayNumber <= selection?.lastDay
                        objectName: cell.shown ? "day-" + cell.day : ""
                        width: days.width / 7
                        height: days.height / 6

                        // Each day of the month by its full date; choosing it is the press action.
                        Accessible.role: Accessible.Button
                        Accessible.name: cell.shown ? new Date(cell.year, cell.month, cell.day)
                                                      .toLocaleDateString(grid.locale, Locale.LongFormat) : "" // qmllint disable type
                        Accessible.ignored: !cell.shown
                        Accessible.selectable: cell.choosable
                        Accessible.selected: cell.shown && cell.inRange
                        Accessible.onPressAction: {
                            if (cell.choosable)
                                selection.click(cell.dayNumber)
                        }

                        Rectangle {
                            visible: cell.shown && cell.inRange && !cell.isEnd
                            anchors.fill: parent
                            anchors.topMargin: parent.height * 0.1
                            anchors.bottomMargin: parent.height * 0.1
                            color: Theme.rangeFill
                        }
                        Rectangle {
                            visible: cell.shown && cell.isEnd
                            anchors.centerIn: parent
                            width: Math.min(parent.width, parent.height) * 0.8
                            height: width
                            radius: width / 2
                            color: Theme.accent
                        }
                        Text {
                            visible: cell.shown
                            anchors.centerIn: parent
                            Accessible.ignored: true
                            text: cell.day
                            color: cell.isEnd ? "white" : (cell.dayNumber === selection?.today ? Theme.todayText : Theme.slateText)
                            font.pixelSize: dialog.u / 60
                            font.weight: cell.dayNumber === selection?.today ? 700 : 400
                        }
                    }
                }
            }

            // Clicks and drags over the days, read by cell so that a drag can run across them.
            MouseArea {
                id: picker
                objectName: "dayPicker"
                anchors.fill: parent
                property int pressedDay: -1
                property int draggedTo: -1

                function dayAt(x: real, y: real): int {
                    const point = picker.mapToItem(grid.contentItem, x, y)
                    const found = grid.contentItem.childAt(point.x, point.y)
                    return found && found.choosable ? found.dayNumber : -1 // qmllint disable type
                }

                onPressed: mouse => {
                    picker.pressedDay = picker.dayAt(mouse.x, mouse.y)
                    picker.draggedTo = -1
                }
                onPositionChanged: mouse => {
                    const day = picker.dayAt(mouse.x, mouse.y)
                    if (picker.pressedDay < 0 || day < 0 || day === picker.draggedTo)
                        return
                    if (picker.draggedTo < 0 && day === picker.pressedDay)
                        return
                    picker.draggedTo = day
                    selection.drag(picker.pressedDay, day)
                }
                onReleased: mouse => {
                    if (picker.draggedTo < 0 && picker.pressedDay >= 0
                            && picker.dayAt(mouse.x, mouse.y) === picker.pressedDay)
                        selection.click(picker.pressedDay)
                    picker.pressedDay = -1
                    picker.draggedTo = -1
                }
            }
        }
    }
}
