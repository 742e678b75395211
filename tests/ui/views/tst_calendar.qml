import QtQuick
import QtTest
import Larkboard

// The calendar dialog's range selection: clicks, drags, months and the limits of its years.
Item {
    id: root
    width: 800
    height: 800

    CalendarDialog {
        id: calendar
        sizeUnit: 1000
    }

    TestCase {
        name: "CalendarRange"
        when: windowShown

        function findNamed(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findNamed(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function day(number) {
            const found = findNamed(calendar.contentItem, "day-" + number)
            verify(found, "day " + number + " is shown")
            return found
        }

        function stored() {
            return [DateTimeController.startDateText, DateTimeController.endDateText]
        }

        function init() {
            calendar.open()
            tryVerify(() => calendar.opened)
        }

        function cleanup() {
            calendar.close()
            tryVerify(() => !calendar.visible)
        }

        function test_opensOnTheClockMonthWithTheLastSixDays() {
            compare(findNamed(calendar.contentItem, "monthTitle").text, "December 2026")
            compare(calendar.selection.startText, "2026/12/09")
            compare(calendar.selection.endText, "2026/12/14")
        }

        function test_clicks_data() {
            return [
                {tag: "one click: that day alone", days: [14], expected: ["2026/12/14", "2026/12/14"]},
                {tag: "second click later", days: [3, 17], expected: ["2026/12/03", "2026/12/17"]},
                {tag: "second click earlier", days: [14, 9], expected: ["2026/12/09", "2026/12/14"]},
                {tag: "same day twice", days: [5, 5], expected: ["2026/12/05", "2026/12/05"]},
                {tag: "third click begins anew", days: [1, 31, 20], expected: ["2026/12/20", "2026/12/20"]},
            ]
        }

        function test_clicks(data) {
            const seen = []
            for (const number of data.days) {
                mouseClick(day(number))
                seen.push(stored())
            }
            compare(stored(), data.expected)
            // Every click stores at once: the first one its day alone.
            compare(seen[0], ["2026/12/%1".arg(String(data.days[0]).padStart(2, "0")),
                              "2026/12/%1".arg(String(data.days[0]).padStart(2, "0"))])
        }

        function test_rangeAcrossMonths() {
            mouseClick(day(2))
            mouseClick(findNamed(calendar.contentItem, "previousMonth"))
            compare(findNamed(calendar.contentItem, "monthTitle").text, "November 2026")
            mouseClick(day(28))
            compare(stored(), ["2026/11/28", "2026/12/02"])
        }

        function test_dragChoosesAsItGoes() {
            mousePress(day(10))
            mouseMove(day(11))
            compare(stored(), ["2026/12/10", "2026/12/11"])
            mouseMove(day(12))
            mouseRelease(day(12))
            compare(stored(), ["2026/12/10", "2026/12/12"])
            // Backwards over the days, the range still runs from the earlier day.
            mousePress(day(25))
            mouseMove(day(24))
            mouseMove(day(22))
            mouseRelease(day(22))
            compare(stored(), ["2026/12/22", "2026/12/25"])
        }

        function test_aClickOutsideTheDaysChoosesNothing() {
            mouseClick(day(8))
            const before = stored()
            const grid = findNamed(calendar.contentItem, "monthGrid")
            // The empty place of a day of January 2027 in the last week row.
            mouseClick(grid, grid.width - 2, grid.height - 2)
            compare(stored(), before)
        }

        function test_theMonthsEndAt1900And2100() {
            calendar.shownYear = 1900
            calendar.shownMonth = 0
            verify(!findNamed(calendar.contentItem, "previousMonth").enabled)
            calendar.shownYear = 2100
            calendar.shownMonth = 11
            verify(!findNamed(calendar.contentItem, "nextMonth").enabled)
            mouseClick(day(31))
            compare(stored(), ["2100/12/31", "2100/12/31"])
        }
    }
}
