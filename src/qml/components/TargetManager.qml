pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Larkboard

// The weekly-target panel of one product: its target entries, the form that adds this week's
// target and a long press on a row's cancel icon that deletes it.
Rectangle {
    id: manager

    required property string productName
    // The figures of the product that `productName` names.
    required property ProductFigures figures
    required property real sizeUnit

    readonly property real u: manager.sizeUnit

    function showAlert(message: string, width: real) {
        const alert = alertPanel.createObject(manager, {message: message, width: width})
        // Gone only after a screen reader's grace: it may still be speaking the focus's way back.
        alert.closed.connect(() => alert.destroy(Pauses.readerGrace)) // qmllint disable type
        alert.open()
    }

    function addTarget() {
        const entry = ProductItemController.newTargetEntry(quantity.text)
        if (entry === undefined)
            return
        // From the keyboard, the focus follows the form as it closes.
        const fromKeyboard = addButton.visualFocus
        ProductItemController.onCreateNewTarget(manager.productName, entry)
        TargetController.isAddTarget = !TargetController.isAddTarget
        quantity.text = ""
        if (fromKeyboard && openForm.visible)
            openForm.forceActiveFocus(Qt.TabFocusReason)
    }

    function deleteTarget(week: string, position: int) {
        manager.showAlert("Đã xóa target tuần: " + week, manager.u / 5)
        ProductItemController.onDeleteTarget(manager.productName, position)
    }

    width: manager.u / 2
    height: manager.u / 4
    radius: 10
    color: "white"

    Accessible.role: Accessible.Grouping
    Accessible.name: "Target tuần " + manager.productName

    Component {
        id: alertPanel
        AlertPanel {}
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: manager.u / 100
        spacing: manager.u / 400

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "Target tuần"
            font.pixelSize: manager.u / 57
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: manager.productName
            color: Theme.mutedText
            font.pixelSize: manager.u / 60
            font.bold: true
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: headerRow.implicitHeight + manager.u / 200
            color: Theme.divider
            RowLayout {
                id: headerRow
                anchors.fill: parent
                spacing: 0
                Repeater {
                    model: ["Tuần", "Ngày tạo", "Target", "Hoàn thành"]
                    Text {
                        id: title
                        required property string modelData
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        horizontalAlignment: Text.AlignHCenter
                        text: title.modelData
                        font.pixelSize: manager.u / 60
                    }
                }
            }
        }

        ListView {
            id: targetList
            objectName: "targetList"
            Layout.fillWidth: true
            Layout.preferredHeight: manager.u / 13.5
            clip: true
            model: manager.figures.targetRows
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                Accessible.name: "Target tuần"
            }

            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                height: rowContent.implicitHeight + manager.u / 300
                color: row.modelData.evenWeek ? Theme.evenRow : "white"

                // One readable line per entry, each figure after its column's title.
                Accessible.role: Accessible.ListItem
                Accessible.name: "Tuần " + (row.modelData.weekText ?? "") + ", Ngày tạo " + row.modelData.dateText
                                 + ", Target " + row.modelData.targetText + ", Hoàn thành "
                                 + row.modelData.completeText

                RowLayout {
                    id: rowContent
                    anchors.fill: parent
                    spacing: 0
                    // Four equal columns; each figure shrinks or shortens within its own
                    // rather than run into the next.
                    Repeater {
                        model: [
                            {name: "weekCell", text: "Tuần " + (row.modelData.weekText ?? "")},
                            {name: "dateCell", text: row.modelData.dateText},
                            {name: "targetCell", text: row.modelData.targetText}
                        ]
                        FigureText {
                            id: cell
                            required property var modelData
                            objectName: cell.modelData.name
                            Accessible.ignored: true
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            leftPadding: manager.u / 300
                            rightPadding: manager.u / 300
                            horizontalAlignment: Text.AlignHCenter
                            text: cell.modelData.text
                            font.pixelSize: manager.u / 70
                        }
                    }
                    Item {
                        id: completeCell
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: completeText.implicitHeight
                        Row {
                            anchors.centerIn: parent
                            spacing: manager.u / 300
                            FigureText {
                                id: completeText
                                objectName: "completeCell"
                                Accessible.ignored: true
                                availableWidth: completeCell.width - manager.u / 150 - manager.u / 300
                                                - manager.u / 70
                                text: row.modelData.completeText
                                font.pixelSize: manager.u / 70
                            }
                            // Deletes on a long press: of the pointer, of Space or Enter while it
                            // has the keyboard focus, or the "Xóa" action of assistive tools.
                            HoldToDelete {
                                id: deleteMark
                                objectName: "deleteMark"
                                anchors.verticalCenter: completeText.verticalCenter
                                width: cancelIcon.width
                                height: cancelIcon.height
                                Accessible.role: Accessible.Button
                                Accessible.name: "Xóa target tuần " + row.modelData.weekText
                                onDeleteRequested: manager.deleteTarget(row.modelData.weekText, row.index)
                                onActiveFocusChanged: {
                                    if (deleteMark.activeFocus) {
                                        row.ListView.view.positionViewAtIndex(row.index, ListView.Contain)
                                        return
                                    }
                                    // The release of a key held past the deletion goes to the
                                    // alert: the next press here starts afresh.
                                    deleteMark.keyDown = false
                                    deleteMark.heldLongEnough = false
                                    keyHold.stop()
                                    releaseGrace.stop()
                                }

                                function isActivation(key: int): bool {
                                    return key === Qt.Key_Space || key === Qt.Key_Return || key === Qt.Key_Enter
                                }
                                // A held key repeats, and an X server may send each repeat
                                // as a release and a new press, not always marked as repeats:
                                // a release counts only when no press follows it at once.
                                property bool keyDown: false
                                // The hold's time ran out while a release waited for its grace:
                                // a press now proves the key was held all along.
                                property bool heldLongEnough: false
                                Keys.onPressed: event => {
                                    if (!deleteMark.isActivation(event.key))
                                        return
                                    event.accepted = true
                                    if (releaseGrace.running) {
                                        releaseGrace.stop()
                                        if (deleteMark.heldLongEnough) {
                                            deleteMark.heldLongEnough = false
                                            manager.deleteTarget(row.modelData.weekText, row.index)
                                        }
                                        return
                                    }
                                    if (deleteMark.keyDown)
                                        return
                                    deleteMark.keyDown = true
                                    keyHold.restart()
                                }
                                Keys.onReleased: event => {
                                    if (!deleteMark.isActivation(event.key))
                                        return
                                    event.accepted = true
                                    if (!event.isAutoRepeat && deleteMark.keyDown)
                                        releaseGrace.restart()
                                }
                                Timer {
                                    id: releaseGrace
                                    interval: 120
                                    onTriggered: {
                                        deleteMark.keyDown = false
                                        // The key went up before the hold was complete, whether
                                        // its time ran out during this grace or not.
                                        const released = keyHold.running || deleteMark.heldLongEnough
                                        keyHold.stop()
                                        deleteMark.heldLongEnough = false
                                        if (released)
                                            manager.showAlert("Nhấn giữ để xóa!", manager.u / 5)
                                    }
                                }
                                Timer {
                                    id: keyHold
                                    // The same hold as the pointer's long press, counted to the
                                    // release itself, not to the end of its grace.
                                    interval: Pauses.longPress
                                    onTriggered: {
                                        if (releaseGrace.running) {
                                            deleteMark.heldLongEnough = true
                                            return
                                        }
                                        manager.deleteTarget(row.modelData.weekText, row.index)
                                    }
                                }

                                FocusRing {
                                    shown: deleteMark.activeFocus
                                    radius: width / 2
                                    gap: 1
                                }
                                MaterialIcon {
                                    id: cancelIcon
                                    objectName: "cancelIcon"
                                    name: "cancel"
                                    size: manager.u / 70
                                    colour: Theme.mutedText
                                    MouseArea {
                                        // A finger-sized target around the small icon.
                                        anchors.centerIn: parent
                                        width: Math.max(parent.width, 24)
                                        height: Math.max(parent.height, 24)
                                        onClicked: manager.showAlert("Nhấn giữ để xóa!", manager.u / 5)
                                        onPressAndHold: manager.deleteTarget(row.modelData.weekText, row.index)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ActionButton {
                id: openForm
                objectName: "openForm"
                anchors.centerIn: parent
                visible: !TargetController.isAddTarget
                padding: 0
                horizontalPadding: 0
                topInset: 0
                bottomInset: 0
                background: null
                Accessible.name: "Thêm target tuần"
                onClicked: {
                    // From the keyboard, the focus follows into the form.
                    const fromKeyboard = openForm.visualFocus
                    TargetController.isAddTarget = !TargetController.isAddTarget
                    if (fromKeyboard && quantity.visible)
                        quantity.forceActiveFocus(Qt.TabFocusReason)
                }
                contentItem: Row {
                    spacing: manager.u / 300
                    MaterialIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "add_circle_outline"
                        size: manager.u / 45
                        colour: Theme.blue
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Thêm target tuần"
                        color: Theme.blue
                        font.pixelSize: manager.u / 70
                    }
                }
            }

            Row {
                objectName: "addForm"
                anchors.centerIn: parent
                spacing: manager.u / 150
                visible: TargetController.isAddTarget
                Text {
                    id: formWeek
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Tuần " + ProductItemController.currentWeekNumber()
                    font.pixelSize: manager.u / 70
                    font.bold: true
                }
                TextField {
                    id: quantity
                    objectName: "quantity"
                    anchors.verticalCenter: parent.verticalCenter
                    width: manager.u / 7
                    height: manager.u / 40
                    topPadding: 0
                    bottomPadding: 0
                    horizontalAlignment: TextInput.AlignHCenter
                    verticalAlignment: TextInput.AlignVCenter
                    placeholderText: "Số lượng target"
                    placeholderTextColor: Theme.mutedText
                    Accessible.name: quantity.placeholderText
                    Accessible.description: formWeek.text
                    font.pixelSize: manager.u / 65
                    inputMethodHints: Qt.ImhDigitsOnly
                    validator: RegularExpressionValidator {
                        regularExpression: /[0-9]*/
                    }
                }
                ActionButton {
                    id: addButton
                    objectName: "addButton"
                    anchors.verticalCenter: parent.verticalCenter
                    // The label is drawn by the content item; the text names the button.
                    text: "Thêm"
                    Accessible.name: addButton.text
                    onClicked: manager.addTarget()
                    background: Rectangle {
                        implicitWidth: manager.u / 25
                        implicitHeight: manager.u / 40
                        radius: 4
                        color: addButton.down ? Theme.accentPressed : Theme.accent
                    }
                    contentItem: Text {
                        text: "Thêm"
                        color: "white"
                        font.pixelSize: manager.u / 80
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }
}
