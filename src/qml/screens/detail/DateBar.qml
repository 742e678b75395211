pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Larkboard

// The dashboard's line of dates: the chosen range's first and last day, the quick ranges left of
// them, and the whole width one click target that opens the calendar, the empty space left of
// the dates included.
Item {
    id: bar

    required property real sizeUnit
    readonly property real u: bar.sizeUnit

    // The bar was pressed outside the quick ranges: the page opens its calendar.
    signal calendarRequested()

    implicitHeight: dates.implicitHeight

    RippleButton {
        id: dateBarTarget
        objectName: "dateBarTarget"
        anchors.fill: parent
        ringGap: 0
        // Both dates as shown, told once a new range has settled: a range arrives as its start
        // and then its end, and a screen reader would say the half-changed pair too.
        readonly property string shownDates: DateTimeController.startDateText + " - "
                                             + DateTimeController.endDateText
        property string spokenDates
        function settleSpokenDates() {
            dateBarTarget.spokenDates = dateBarTarget.shownDates
        }
        onShownDatesChanged: Qt.callLater(dateBarTarget.settleSpokenDates) // qmllint disable type
        Component.onCompleted: dateBarTarget.settleSpokenDates()
        Accessible.name: "Chọn khoảng ngày"
        Accessible.description: dateBarTarget.spokenDates
        onClicked: bar.calendarRequested()
    }

    // Ranges relative to today in one step, left of the dates; the rest of the bar still opens
    // the calendar.
    ActionButton {
        id: quickRangeButton
        objectName: "quickRangeButton"
        anchors.right: dates.left
        anchors.rightMargin: bar.u / 100
        anchors.verticalCenter: parent.verticalCenter
        padding: bar.u / 250
        horizontalPadding: bar.u / 250
        topInset: 0
        bottomInset: 0
        leftInset: 0
        rightInset: 0
        implicitWidth: bar.u / 60 + 2 * padding
        implicitHeight: bar.u / 60 + 2 * padding
        Accessible.name: "Khoảng thời gian"
        onClicked: quickRangeMenu.popup(quickRangeButton, 0, quickRangeButton.height)
        contentItem: MaterialIcon {
            name: "date_range"
            size: bar.u / 60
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
                    font.pixelSize: bar.u / 70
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
        anchors.rightMargin: bar.u / 60
        anchors.verticalCenter: parent.verticalCenter
        spacing: bar.u / 200

        Repeater {
            model: [
                {name: "startDate", size: bar.u / 70},
                {name: "dash", size: bar.u / 45},
                {name: "endDate", size: bar.u / 70}
            ]
            Rectangle {
                id: box
                required property var modelData
                anchors.verticalCenter: dates.verticalCenter
                width: boxText.implicitWidth + 2 * bar.u / 100
                height: boxText.implicitHeight + 2 * bar.u / 250
                radius: 4
                color: box.modelData.name === "dash" ? "transparent" : "white"
                Text {
                    id: boxText
                    objectName: box.modelData.name + "Text"
                    anchors.centerIn: parent
                    text: box.modelData.name === "startDate" ? DateTimeController.startDateText
                        : box.modelData.name === "endDate" ? DateTimeController.endDateText : "-"
                    font.pixelSize: box.modelData.size
                    font.weight: 700
                }
            }
        }
    }
}
