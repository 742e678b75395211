import QtQuick
import QtTest
import Larkboard

// The target manager's rows: a tap on a row's cancel icon only says how to delete, a press held
// past the long-press time deletes that row's target and says so.
Item {
    id: root
    width: 800
    height: 600

    // How often the window has lost the focus to another window. The tests share one display with
    // other test programs, and one of them opening its window takes the focus from this one:
    // Qt Quick then drops the window's pointer grabs and the focus of its items, which ends a
    // press or a held key half-way. An attempt that saw this says nothing about the views.
    property int deactivations: 0
    Connections {
        target: root.Window.window
        function onActiveChanged() {
            if (!root.Window.active)
                ++root.deactivations
        }
    }

    TargetManager {
        id: manager
        productName: "Lark"
        figures: ProductItemController.figures("Lark")
        sizeUnit: 1000
    }

    TestCase {
        name: "TargetRows"
        when: windowShown

        function findAll(item, name, found) {
            if (item.objectName === name)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                findAll(item.children[i], name, found)
            return found
        }

        // The messages of the alert panels shown now, over the whole window.
        function shownAlerts() {
            return findAll(root.Window.contentItem, "message", [])
                .filter(text => text.visible && text.opacity > 0)
                .map(text => text.text)
        }

        function closeAlerts() {
            for (const button of findAll(root.Window.contentItem, "okButton", []))
                if (button.visible)
                    mouseClick(button)
            tryVerify(() => shownAlerts().length === 0)
        }

        // The cancel icon of the n-th row from the top.
        function cancelIconOfRow(n) {
            const icons = findAll(manager, "cancelIcon", []).filter(icon => icon.visible)
            icons.sort((a, b) => a.mapToItem(null, 0, 0).y - b.mapToItem(null, 0, 0).y)
            verify(icons.length > n, "row " + n + " has its cancel icon")
            return icons[n]
        }

        // Runs `attempt` (which answers whether the alert it waits for came) again while the
        // window lost the focus during it, at most five times.
        function withFocusKept(attempt) {
            for (let tries = 1; ; ++tries) {
                const lost = root.deactivations
                if (attempt() || root.deactivations === lost || tries === 5)
                    return
                closeAlerts()
                consoleLog.clear()
                wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            }
        }

        // Whether exactly one alert shows within `timeout` ms; fails nothing, unlike tryVerify.
        function oneAlertWithin(timeout) {
            for (let waited = 0; shownAlerts().length !== 1 && waited < timeout; waited += 50)
                wait(50)
            return shownAlerts().length === 1
        }

        function deleteLines() {
            return consoleLog.lines().filter(line => line.startsWith("target write failed"))
        }

        function init() {
            // Two clicks on one place within the double-click interval would make a double click.
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            consoleLog.clear()
        }

        function test_tapOnlyWarns() {
            withFocusKept(() => {
                mouseClick(cancelIconOfRow(0))
                return oneAlertWithin(5000)
            })
            tryVerify(() => shownAlerts().length === 1)
            compare(shownAlerts(), ["Nhấn giữ để xóa!"])
            compare(deleteLines(), [])
            closeAlerts()
        }

        function test_shortPressIsATap() {
            const icon = cancelIconOfRow(1)
            withFocusKept(() => {
                mousePress(icon)
                // Well inside the 800 ms hold, with room for a busy machine to be late.
                wait(150)
                mouseRelease(icon)
                return oneAlertWithin(5000)
            })
            tryVerify(() => shownAlerts().length === 1)
            compare(shownAlerts(), ["Nhấn giữ để xóa!"])
            compare(deleteLines(), [])
            closeAlerts()
        }

        // Space held on a row's delete mark deletes after the same hold as the pointer's, counted
        // to the key's release: a release shortly before the hold ends only says how to delete.
        function test_keyHold_data() {
            const hold = Qt.styleHints.mousePressAndHoldInterval
            return [
                {tag: "short press", heldMs: 150, deletes: false},
                {tag: "released shortly before the hold ends", heldMs: hold - 80, deletes: false},
                {tag: "held past the hold", heldMs: hold + 400, deletes: true},
            ]
        }

        function test_keyHold(data) {
            const hold = Qt.styleHints.mousePressAndHoldInterval
            const marks = findAll(manager, "deleteMark", []).filter(mark => mark.visible)
            marks.sort((a, b) => a.mapToItem(null, 0, 0).y - b.mapToItem(null, 0, 0).y)
            const week = ProductItemController.larkTargetsList[0].week
            for (let attempt = 1; ; ++attempt) {
                marks[0].forceActiveFocus(Qt.TabFocusReason)
                verify(marks[0].activeFocus)
                const lost = root.deactivations
                const began = Date.now()
                keyPress(Qt.Key_Space)
                wait(data.heldMs)
                const held = Date.now() - began
                keyRelease(Qt.Key_Space)
                // The focus went to another window during the hold: again.
                if (root.deactivations !== lost && attempt < 5) {
                    wait(300)
                    closeAlerts()
                    consoleLog.clear()
                    continue
                }
                // A machine too busy to release in time says nothing about a short hold: again.
                if (!data.deletes && held >= hold - 10 && attempt < 5) {
                    tryVerify(() => shownAlerts().length === 1, 3000)
                    closeAlerts()
                    consoleLog.clear()
                    continue
                }
                break
            }
            tryVerify(() => shownAlerts().length === 1, 3000)
            // Past both the hold and the release's grace: nothing else comes.
            wait(300)
            compare(shownAlerts(), [data.deletes ? "Đã xóa target tuần: " + week : "Nhấn giữ để xóa!"])
            compare(deleteLines().length, data.deletes ? 1 : 0)
            closeAlerts()
        }

        function test_longPressDeletesThatRow() {
            const week = ProductItemController.larkTargetsList[1].week
            const icon = cancelIconOfRow(1)
            withFocusKept(() => {
                mousePress(icon)
                const shown = oneAlertWithin(3000)
                mouseRelease(icon)
                return shown
            })
            verify(shownAlerts().length === 1, "an alert within 3 s of the press")
            compare(shownAlerts(), ["Đã xóa target tuần: " + week])
            // The deletion went to the controller (which has no Firestore here to write to).
            compare(deleteLines().length, 1)
            closeAlerts()
        }
    }
}
