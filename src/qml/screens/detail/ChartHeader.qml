pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import Larkboard

// The chart panel's own controls, at its top right beside the legend: the switch between days,
// target weeks and months, and the export menu with its file dialog. The state they change is
// the chart's (`salesChart`); this row only shows it and passes the user's choices on.
Row {
    id: header

    required property real sizeUnit
    required property SalesChart salesChart
    // What "Lưu ảnh PNG" takes a picture of: the chart panel as shown.
    required property Item panel

    spacing: header.sizeUnit / 120

    // Opens the save dialog for one kind of file; the dialog's choice goes to the same export
    // functions a test calls.
    function chooseFile(kind) {
        saveDialog.kind = kind
        // The menu is still open here, so its focus return still knows how it was reached: from
        // the keyboard only if the button itself had a keyboard focus. A click leaves the focus
        // where it was (the button takes none from the mouse), which may be another control's ring.
        saveDialog.fromKeyboard = exportFocus.previous === exportButton && exportFocus.previousFromKeyboard
        saveDialog.currentFolder = header.salesChart.exportFolder()
        saveDialog.selectedFile = header.salesChart.proposedExportFile(kind)
        const shownBefore = header.shownInOverlay()
        saveDialog.open()
        // Qt Quick's own dialog, used where the desktop offers none, shows in the window's overlay.
        saveDialog.inOverlay = header.shownInOverlay() > shownBefore
    }

    function shownInOverlay() {
        const overlay = header.Overlay.overlay
        return overlay !== null ? overlay.children.length : 0
    }

    Row {
        id: groupingSwitch
        objectName: "groupingSwitch"
        anchors.verticalCenter: parent.verticalCenter

        Repeater {
            model: [
                {text: "Ngày", grouping: SalesChart.Day},
                {text: "Tuần", grouping: SalesChart.Week},
                {text: "Tháng", grouping: SalesChart.Month}
            ]
            // One of three: a radio button for assistive tools (Qt Quick gives a button its own
            // role as it completes, over one set in QML), chosen by a click, Enter, Return or
            // Space as the other buttons are. Choosing the shown grouping again changes nothing,
            // so a held key's repeats need no care.
            RadioButton {
                id: choice
                required property var modelData
                required property int index
                objectName: "grouping-" + choice.modelData.text
                readonly property bool chosen: header.salesChart.grouping === choice.modelData.grouping
                checked: choice.chosen
                // The chart's grouping decides which is checked, not the buttons among themselves.
                autoExclusive: false
                focusPolicy: Qt.TabFocus
                padding: 0
                horizontalPadding: 0
                topInset: 0
                bottomInset: 0
                leftInset: 0
                rightInset: 0
                spacing: 0
                indicator: null
                implicitWidth: choice.implicitContentWidth + header.sizeUnit / 50
                implicitHeight: header.sizeUnit / 40
                Accessible.name: choice.modelData.text

                function choose() {
                    header.salesChart.grouping = choice.modelData.grouping
                    // A click checks the button itself, which would end its binding.
                    choice.checked = Qt.binding(() => choice.chosen)
                }

                onClicked: choice.choose()
                Accessible.onPressAction: choice.choose()
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                        event.accepted = true
                        choice.choose()
                    }
                }

                contentItem: Text {
                    text: choice.modelData.text
                    color: choice.chosen ? "white" : Theme.accent
                    font.pixelSize: header.sizeUnit / 90
                    font.weight: choice.chosen ? 700 : 400
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    color: choice.chosen ? Theme.accent : choice.down ? Theme.softButtonPressed : Theme.softButton
                    radius: choice.index === 1 ? 0 : 4
                    // Only the outer corners are round: a square patch covers the inner ones.
                    Rectangle {
                        visible: choice.index !== 1
                        width: parent.radius
                        height: parent.height
                        x: choice.index === 0 ? parent.width - width : 0
                        color: parent.color
                    }
                }

                FocusRing {
                    shown: choice.visualFocus
                    gap: 2
                }
            }
        }
    }

    ActionButton {
        id: exportButton
        objectName: "exportButton"
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.TabFocus
        padding: 0
        horizontalPadding: 0
        topInset: 0
        bottomInset: 0
        implicitWidth: exportButton.implicitContentWidth + header.sizeUnit / 50
        implicitHeight: header.sizeUnit / 40
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: "Xuất dữ liệu"
        onClicked: exportMenu.open()
        contentItem: Row {
            spacing: 2
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Xuất"
                color: Theme.accent
                font.pixelSize: header.sizeUnit / 90
            }
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "keyboard_arrow_right"
                rotation: 90
                size: header.sizeUnit / 80
                colour: Theme.accent
            }
        }
        background: Rectangle {
            radius: 4
            color: exportButton.down ? Theme.softButtonPressed : Theme.softButton
        }

        FocusReturn {
            id: exportFocus
            popup: exportMenu
        }

        Menu {
            id: exportMenu
            objectName: "exportMenu"
            y: exportButton.height
            background: Surface {
                implicitWidth: 200
                implicitHeight: exportMenu.Material.menuItemHeight
                radius: 3
                elevation: exportMenu.Material.elevation
            }
            // Each opening starts from the top, not from the last choice.
            onAboutToShow: exportMenu.currentIndex = -1
            MenuItem {
                objectName: "exportCsv"
                text: "Xuất CSV"
                Accessible.name: "Xuất CSV"
                onTriggered: header.chooseFile("csv")
            }
            MenuItem {
                objectName: "exportPng"
                text: "Lưu ảnh PNG"
                Accessible.name: "Lưu ảnh PNG"
                onTriggered: header.chooseFile("png")
            }
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "exportDialog"
        property string kind: "csv"
        property bool fromKeyboard: false
        property bool inOverlay: false
        fileMode: FileDialog.SaveFile
        title: saveDialog.kind === "csv" ? "Xuất CSV" : "Lưu ảnh PNG"
        nameFilters: saveDialog.kind === "csv" ? ["CSV (*.csv)"] : ["PNG (*.png)"]
        defaultSuffix: saveDialog.kind
        onAccepted: {
            if (saveDialog.kind === "csv")
                header.salesChart.exportCsv(saveDialog.selectedFile)
            else
                header.salesChart.exportImage(header.panel, saveDialog.selectedFile)
            saveDialog.giveFocusBack()
        }
        onRejected: saveDialog.giveFocusBack()

        // Back to the control the export started from, with its ring if it was reached by keyboard.
        function giveFocusBack() {
            saveDialog.focusExportButton()
            // Qt Quick's own dialog is still fading out in the overlay here, and once faded hands
            // the focus back to what had it before, for no reason a ring shows for. It is taken
            // back then.
            afterFade.shown = header.shownInOverlay()
            afterFade.enabled = saveDialog.inOverlay && afterFade.shown > 0
        }

        function focusExportButton() {
            if (!exportButton.visible)
                return
            const reason = saveDialog.fromKeyboard ? Qt.TabFocusReason : Qt.PopupFocusReason
            exportButton.forceActiveFocus(reason)
            // A control that kept the focus keeps the reason it last got it for.
            exportButton.focusReason = reason
        }
    }

    Connections {
        id: afterFade
        // What the overlay shows: the fading dialog leaves it first (a notice that the export
        // opened stays longer), and its hand-back follows within the same call.
        property int shown: 0
        target: header.Overlay.overlay
        enabled: false
        function onChildrenChanged() {
            const now = header.Overlay.overlay.children.length
            if (now >= afterFade.shown) {
                afterFade.shown = now
                return
            }
            afterFade.enabled = false
            Qt.callLater(saveDialog.focusExportButton)
        }
    }
}
