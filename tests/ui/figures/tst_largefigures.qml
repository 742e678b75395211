import QtQuick
import QtQuick.Controls
import QtTest
import Larkboard

// The figures of the live card, of the dashboard's figure cards and of the target rows, from 0
// to the largest 64-bit count: each is written digit for digit (whole in its accessible name),
// at no less than 60 % of its font size, and no text or icon runs into another or out of its
// card or row. The views are the root view's strip and dashboard box side by side, and the
// target manager the dashboard opens, all at the size unit the screen's scale gives.
Item {
    id: root

    readonly property real u: WindowsSizeController.heightUnit / WindowsSizeController.scaleFactor

    width: 1.5 * root.u
    height: 1.1 * root.u

    Row {
        id: views
        height: parent.height

        DashboardBox {
            id: dashboard
            sizeUnit: root.u
            height: 1.1 * root.u
        }
        ControlStrip {
            id: strip
            sizeUnit: root.u
            avatarUrl: ""
            height: 1.1 * root.u
        }
    }

    TargetManager {
        id: manager
        anchors.right: parent.right
        anchors.top: parent.top
        productName: "LarkS"
        figures: ProductItemController.figures("LarkS")
        sizeUnit: root.u
    }

    TestCase {
        name: "LargeFigures"
        when: windowShown

        readonly property string largest: "9223372036854775807"

        function findAll(item, name, found) {
            if (item.objectName === name)
                found.push(item)
            for (let i = 0; i < item.children.length; ++i)
                findAll(item.children[i], name, found)
            return found
        }

        function findOne(item, name) {
            const found = findAll(item, name, [])
            verify(found.length === 1, "one " + name + " (found " + found.length + ")")
            return found[0]
        }

        function isText(item) {
            return item.paintedWidth !== undefined && item.text !== undefined
        }

        function isIcon(item) {
            return item.name !== undefined && item.size !== undefined && item.colour !== undefined
        }

        // The rectangle a text or icon paints, in the container's coordinates.
        function paintedRect(item, container) {
            let x = 0
            let y = 0
            let width = item.width
            let height = item.height
            if (isText(item)) {
                width = item.paintedWidth
                height = item.paintedHeight
                if (item.horizontalAlignment === Text.AlignHCenter)
                    x = (item.width - width) / 2
                else if (item.horizontalAlignment === Text.AlignRight)
                    x = item.width - width
                if (item.verticalAlignment === Text.AlignVCenter)
                    y = (item.height - height) / 2
                else if (item.verticalAlignment === Text.AlignBottom)
                    y = item.height - height
            }
            const topLeft = item.mapToItem(container, x, y)
            return {item: item, x: topLeft.x, y: topLeft.y, width: width, height: height}
        }

        // Every visible text, icon and progress track inside the container.
        function elements(item, container, found) {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible || child.opacity === 0)
                    continue
                if (isText(child) || isIcon(child) || child.objectName === "progressTrack") {
                    if (child.width > 0 && (!isText(child) || child.text !== ""))
                        found.push(paintedRect(child, container))
                } else {
                    elements(child, container, found)
                }
            }
            return found
        }

        function describe(rect) {
            const what = rect.item.objectName || rect.item.text || rect.item.name || "item"
            return what + " at " + [rect.x, rect.y, rect.width, rect.height].map(v => v.toFixed(1)).join(",")
        }

        // Nothing leaves the container and no two elements share a pixel (half a pixel of
        // anti-aliasing aside).
        function verifyApart(container, what) {
            const found = elements(container, container, [])
            verify(found.length > 0, what + " has texts")
            const slack = 0.5
            for (const rect of found) {
                verify(rect.x >= -slack && rect.y >= -slack && rect.x + rect.width <= container.width + slack
                           && rect.y + rect.height <= container.height + slack,
                       what + ": " + describe(rect) + " stays inside " + container.width.toFixed(1) + "x"
                           + container.height.toFixed(1))
            }
            for (let i = 0; i < found.length; ++i) {
                for (let j = i + 1; j < found.length; ++j) {
                    const a = found[i]
                    const b = found[j]
                    const overlapX = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)
                    const overlapY = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y)
                    verify(overlapX <= slack || overlapY <= slack,
                           what + ": " + describe(a) + " runs into " + describe(b))
                }
            }
        }

        // The figure is written whole, tells its whole value, and is no smaller than 60 %.
        function verifyFigure(figure, digits, what) {
            compare(figure.text, digits, what)
            compare(figure.Accessible.name, digits, what + " accessible name")
            verify(figure.fontInfo.pixelSize >= Math.ceil(0.6 * figure.font.pixelSize) - 0.01,
                   what + " drawn at " + figure.fontInfo.pixelSize + " of " + figure.font.pixelSize)
        }

        function show(data) {
            ControlPanelController.currentMenu = "LarkS"
            verify(figureDocuments.show(data.total, data.difference, data.target))
            tryCompare(ProductItemController.larkS, "totalText", data.total)
            tryVerify(() => findAll(dashboard, "targetCard", []).length === 1)
            // Each snapshot brings new rows; wait until they are laid out.
            tryVerify(() => findAll(manager, "targetCell", []).length === 2)
            tryVerify(() => findAll(manager, "completeCell", []).every(cell => cell.width > 0))
            // A text fits its font to a new width when it is next polished.
            for (const name of ["saleDataText", "compareText", "targetText", "percentText", "totalText",
                                "weekCell", "targetCell", "completeCell"]) {
                for (const figure of findAll(root, name, []))
                    waitForItemPolished(figure)
            }
            waitForRendering(root)
        }

        function test_figures_data() {
            const table = ["0", "999", "4500000", "123456789", largest].map(
                digits => ({tag: digits, total: digits, difference: digits, target: digits}))
            table.push({tag: "largest total against a target of 1", total: largest, difference: "0", target: "1"})
            table.push({tag: "small total, largest difference", total: "1280", difference: largest, target: "0"})
            return table
        }

        function test_figures(data) {
            show(data)

            const card = findOne(strip, "larkSCard")
            verifyFigure(findOne(card, "saleDataText"), data.total, "live total")
            verifyFigure(findOne(card, "compareText"), data.difference, "live difference")
            // The header is drawn over the body, so the card's figures and its header are
            // checked together, inside the card.
            verifyApart(findOne(card, "body").parent, "live card")

            const targetCard = findOne(dashboard, "targetCard")
            verifyFigure(findOne(targetCard, "targetText"), data.target, "target card")
            verifyFigure(findOne(targetCard, "percentText"), ShareFormat.percentText(ProductItemController.percentLarkS),
                         "share reached")
            const cards = findOne(dashboard, "cards")
            for (let i = 0; i < cards.children.length; ++i) {
                const figureCard = cards.children[i]
                if (figureCard.label !== undefined)
                    verifyApart(figureCard, "figure card " + figureCard.label)
            }

            const targetCells = findAll(manager, "targetCell", [])
            for (const cell of targetCells)
                verifyFigure(cell, data.target, "target column")
            const weekCells = findAll(manager, "weekCell", []).map(cell => cell.text)
            verify(weekCells.indexOf("Tuần " + data.target) >= 0, "week column " + weekCells)
            const list = findOne(manager, "targetList")
            for (let i = 0; i < list.contentItem.children.length; ++i) {
                const row = list.contentItem.children[i]
                if (row.modelData !== undefined)
                    verifyApart(row, "target row " + i)
            }
        }

        // A figure cut short tells its whole value on hover: the dashboard's in its own tool
        // tip, the live card's (where the card takes the hover) in the card's.
        function test_shortenedFigureInToolTip() {
            show({total: largest, difference: largest, target: largest})

            const target = findOne(dashboard, "targetText")
            verify(target.truncated, "the largest target is cut short at this size")
            mouseMove(target, 2, 2)
            tryVerify(() => target.ToolTip.toolTip.visible && target.ToolTip.toolTip.text === largest, 5000)

            const card = findOne(strip, "larkSCard")
            const clickTarget = findOne(card, "clickTarget")
            verify(findOne(card, "saleDataText").truncated)
            mouseMove(clickTarget, clickTarget.width / 2, clickTarget.height - 4)
            tryVerify(() => clickTarget.ToolTip.toolTip.visible, 5000)
            compare(clickTarget.ToolTip.text.split("\n"),
                    ["Tổng sức bán: " + largest, "So với hôm qua: " + largest + "sp"])
            mouseMove(root, root.width - 2, root.height - 2)
        }

        // While the figures are small they are written at their full size and nothing is cut.
        function test_smallFiguresKeepTheirSize() {
            show({total: "1280", difference: "164", target: "10000"})
            for (const [view, name] of [[strip, "saleDataText"], [strip, "compareText"], [dashboard, "targetText"],
                                        [dashboard, "percentText"], [manager, "targetCell"]]) {
                for (const figure of findAll(view, name, [])) {
                    compare(figure.fontInfo.pixelSize, figure.font.pixelSize, name)
                    verify(!figure.truncated, name)
                }
            }
        }

        function test_screenshotsOfTheLargest() {
            if (screenshotFolder === "")
                skip("no screenshot folder")
            show({total: largest, difference: largest, target: largest})
            grabImage(strip).save(screenshotFolder + "/strip-largest.png")
            grabImage(dashboard).save(screenshotFolder + "/dashboard-largest.png")
            grabImage(manager).save(screenshotFolder + "/targets-largest.png")
        }
    }
}
