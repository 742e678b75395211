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
        alert.closed.connect(alert.destroy)
        alert.open()
    }

    function addTarget() {
        const entry = ProductItemController.newTargetEntry(quantity.text)
        if (entry === undefined)
            return
        ProductItemController.onCreateNewTarget(manager.productName, entry)
        TargetController.isAddTarget = !TargetController.isAddTarget
        quantity.text = ""
    }

    width: manager.u / 2
    height: manager.u / 4
    radius: 10
    color: "white"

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
                        required property string modelData
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        horizontalAlignment: Text.AlignHCenter
                        text: modelData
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
            ScrollBar.vertical: ScrollBar {}

            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                width: ListView.view.width
                height: rowContent.implicitHeight + manager.u / 300
                color: row.modelData.evenWeek ? Theme.evenRow : "white"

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
                            required property var modelData
                            objectName: modelData.name
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            leftPadding: manager.u / 300
                            rightPadding: manager.u / 300
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.text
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
                                availableWidth: completeCell.width - manager.u / 150 - manager.u / 300
                                                - manager.u / 70
                                text: row.modelData.completeText
                                font.pixelSize: manager.u / 70
                            }
                            MaterialIcon {
                                objectName: "cancelIcon"
                                anchors.verticalCenter: completeText.verticalCenter
                                name: "cancel"
                                size: manager.u / 70
                                colour: Theme.mutedText
                                MouseArea {
                                    // A finger-sized target around the small icon.
                                    anchors.centerIn: parent
                                    width: Math.max(parent.width, 24)
                                    height: Math.max(parent.height, 24)
                                    onClicked: manager.showAlert("Nhấn giữ để xóa!", manager.u / 5)
                                    onPressAndHold: {
                                        manager.showAlert("Đã xóa target tuần: " + row.modelData.weekText, manager.u / 5)
                                        ProductItemController.onDeleteTarget(manager.productName, row.index)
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

            AbstractButton {
                id: openForm
                objectName: "openForm"
                anchors.centerIn: parent
                visible: !TargetController.isAddTarget
                onClicked: TargetController.isAddTarget = !TargetController.isAddTarget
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
                    font.pixelSize: manager.u / 65
                    inputMethodHints: Qt.ImhDigitsOnly
                    validator: RegularExpressionValidator {
                        regularExpression: /[0-9]*/
                    }
                }
                Button {
                    id: addButton
                    objectName: "addButton"
                    anchors.verticalCenter: parent.verticalCenter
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
