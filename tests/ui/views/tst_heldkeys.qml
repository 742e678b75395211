import QtQuick
import QtTest
import Larkboard

// A key held on a button presses it once: the repeats of a held Enter, Return or Space, whether
// the window system sends them as presses or as release and press pairs, are no clicks of their
// own (a held Enter on a live card once asked for the sales history at every repeat).
Item {
    id: root
    width: 400
    height: 300

    ProductRealTimeItem {
        id: card
        width: 300
        sizeUnit: 1000
        figures: ProductItemController.figures("Lark")
        isSelected: false
    }

    SignalSpy {
        id: clicks
        signalName: "clicked"
    }

    TestCase {
        name: "HeldKeys"
        when: windowShown

        function findOne(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findOne(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function cleanup() {
            // The card opens its dashboard 200 ms after the click: let that pass, then close it.
            wait(300)
            ControlPanelController.currentMenu = "none"
        }

        function test_liveCard_data() {
            return [
                {tag: "Enter repeating", key: Qt.Key_Enter, pairs: false},
                {tag: "Enter repeating in pairs", key: Qt.Key_Enter, pairs: true},
                {tag: "Return repeating", key: Qt.Key_Return, pairs: false},
                {tag: "Return repeating in pairs", key: Qt.Key_Return, pairs: true},
                {tag: "Space repeating", key: Qt.Key_Space, pairs: false},
                {tag: "Space repeating in pairs", key: Qt.Key_Space, pairs: true},
            ]
        }

        function test_liveCard(data) {
            const target = findOne(card, "clickTarget")
            verify(target)
            target.forceActiveFocus(Qt.TabFocusReason)
            verify(target.activeFocus)
            clicks.clear()
            clicks.target = target
            keyboard.hold(target, data.key, 5, data.pairs)
            wait(0)
            compare(clicks.count, 1)
            verify(!target.pressed)
        }
    }
}
