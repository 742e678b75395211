pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Larkboard

// The settings form: one field per key of the settings file, named by its key for assistive
// technologies, with start-up's own message under a field it would refuse. Secrets are masked
// until shown. Enter in a field saves once every field is accepted.
Item {
    id: page
    objectName: "settingsForm"

    required property SettingsForm form

    signal saveRequested()
    signal quitRequested()

    readonly property var labels: ({
        "firebase/apiKey": "Khoá Web API của Firebase",
        "firebase/projectId": "Mã dự án Firebase",
        "products/larkDocument": "Mã tài liệu của Lark",
        "products/larkSDocument": "Mã tài liệu của LarkS",
        "access/adminPrefix": "Tiền tố e-mail của quản trị viên",
        "sales/host": "Máy chủ dịch vụ lịch sử bán hàng",
        "sales/port": "Cổng",
        "sales/scheme": "Giao thức",
        "sales/token": "Mã truy cập dịch vụ lịch sử bán hàng",
        "ui/avatarUrl": "Địa chỉ ảnh đại diện",
        "ui/renderer": "Cách vẽ giao diện (dùng từ lần khởi động sau)",
        "ui/screen": "Màn hình đặt dải số liệu (dùng từ lần khởi động sau)",
        "network/proxy": "Proxy cho mọi kết nối",
        "notify/targetReached": "Thông báo khi sản phẩm đạt target tuần",
        "notify/connection": "Thông báo khi mất kết nối quá 2 phút",
        "cache/lastFigures": "Lưu số liệu gần nhất để hiện ngay khi khởi động"
    })
    readonly property var sections: ({
        "firebase": "Firebase",
        "products": "Sản phẩm",
        "access": "Quyền quản trị",
        "sales": "Dịch vụ lịch sử bán hàng",
        "ui": "Giao diện",
        "network": "Mạng",
        "notify": "Thông báo",
        "cache": "Bộ nhớ đệm"
    })

    // Keeps the field that has the keyboard in sight: Tab does not scroll by itself.
    function reveal(item) {
        const flick = scroller.contentItem
        const top = item.mapToItem(fields, 0, 0).y - 8
        const bottom = top + item.height + 16
        if (top < flick.contentY)
            flick.contentY = Math.max(0, top)
        else if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.min(fields.height - flick.height, bottom - flick.height)
    }

    // The first field, until it has had the keyboard: given it once the window is active, as a
    // screen reader ignores the focus given in a window not yet active and would not say it.
    property Item firstField: null

    function focusFirstField() {
        const window = page.Window.window
        if (page.firstField === null || window === null || !window.active)
            return
        const field = page.firstField
        page.firstField = null
        field.forceActiveFocus()
    }

    Connections {
        target: page.Window.window
        enabled: page.firstField !== null
        function onActiveChanged() {
            page.focusFirstField()
        }
    }

    function trySave() {
        if (page.form.valid)
            page.saveRequested()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Pane {
            Layout.fillWidth: true
            padding: 24
            bottomPadding: 12
            Material.elevation: 0
            background: Rectangle { color: "white" }

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 6
                Label {
                    text: "Thiết lập Larkboard"
                    color: Theme.accent
                    font.pixelSize: 20
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Label {
                    Layout.fillWidth: true
                    text: "Larkboard cần một dự án Firebase và một dịch vụ lịch sử bán hàng. Các giá trị được lưu vào:"
                    color: Theme.slateText
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Label {
                    objectName: "filePath"
                    Layout.fillWidth: true
                    text: page.form.filePath
                    color: Theme.slateText
                    font.pixelSize: 12
                    font.family: "monospace"
                    wrapMode: Text.WrapAnywhere
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.divider
        }

        ScrollView {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: availableWidth

            Column {
                id: fields
                width: scroller.availableWidth
                topPadding: 8
                bottomPadding: 16
                spacing: 4

                Repeater {
                    model: page.form.fields // qmllint disable type
                    delegate: Column {
                        id: entry

                        required property SettingsField modelData
                        required property int index

                        readonly property string section: entry.modelData.key.split("/")[0]
                        readonly property bool opensSection: entry.index === 0
                            || page.form.fields[entry.index - 1].key.split("/")[0] !== entry.section // qmllint disable type
                        // A switch of "true" or "false" is a check box; any other set of values
                        // a combo box.
                        readonly property bool isSwitch: entry.modelData.choices.length === 2
                            && entry.modelData.choices.indexOf("true") >= 0 // qmllint disable type
                            && entry.modelData.choices.indexOf("false") >= 0 // qmllint disable type
                        readonly property bool isChoice: entry.modelData.choices.length > 0 && !entry.isSwitch
                        property bool shown: false

                        x: 24
                        width: fields.width - 48
                        spacing: 2
                        bottomPadding: 6

                        Label {
                            visible: entry.opensSection
                            topPadding: entry.index === 0 ? 4 : 16
                            bottomPadding: 4
                            text: page.sections[entry.section] ?? entry.section
                            color: Theme.accent
                            font.pixelSize: 14
                            font.bold: true
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }

                        Label {
                            width: entry.width
                            topPadding: 6
                            text: (page.labels[entry.modelData.key] ?? entry.modelData.key)
                                  + "  ·  " + entry.modelData.key
                            color: Theme.slateText
                            font.pixelSize: 12
                            elide: Text.ElideRight
                            Accessible.ignored: true
                        }

                        RowLayout {
                            width: entry.width
                            spacing: 4

                            TextField {
                                id: textField
                                objectName: entry.modelData.key
                                visible: !entry.isChoice && !entry.isSwitch
                                Layout.fillWidth: true
                                text: entry.modelData.value
                                font.pixelSize: 13
                                selectByMouse: true
                                echoMode: entry.modelData.secret && !entry.shown ? TextInput.Password : TextInput.Normal
                                passwordCharacter: "•"
                                // What assistive tools read after the key: the problem or the
                                // expected form, as under the field. Qt Quick gives a text field
                                // its hint as description whenever accessibility starts, over
                                // the one bound here, so it is bound again as the field completes
                                // and as it takes the focus, when a screen reader reads it. A
                                // masked field, which Qt 6.4 leaves without a name, is described
                                // by its key unless it has a problem, whose words name the key.
                                function describe() {
                                    textField.Accessible.description = Qt.binding(
                                        () => entry.modelData.secret && entry.modelData.problem === ""
                                              ? entry.modelData.key : helper.text)
                                }
                                Component.onCompleted: {
                                    textField.describe()
                                    // The form opens with the keyboard in its first field.
                                    if (entry.index === 0) {
                                        page.firstField = textField
                                        page.focusFirstField()
                                    }
                                }
                                Material.accent: entry.modelData.problem === "" ? Theme.accent : Theme.lossText
                                onTextEdited: entry.modelData.value = textField.text
                                onAccepted: page.trySave()
                                onActiveFocusChanged: {
                                    if (!activeFocus)
                                        return
                                    textField.describe()
                                    page.reveal(entry)
                                }
                                // Qt 6.4 gives a masked field neither its name nor its description
                                // but only its hint: for a secret, the key.
                                placeholderText: entry.modelData.secret ? entry.modelData.key : ""
                                Accessible.ignored: !visible
                                Accessible.name: entry.modelData.key
                            }

                            ComboBox {
                                id: choice
                                objectName: entry.modelData.key
                                visible: entry.isChoice
                                Layout.fillWidth: true
                                model: entry.modelData.choices
                                currentIndex: entry.modelData.choices.indexOf(entry.modelData.value) // qmllint disable type
                                onActivated: (picked) => entry.modelData.value = entry.modelData.choices[picked]
                                Accessible.ignored: !visible
                                onActiveFocusChanged: if (activeFocus) page.reveal(entry)
                                Accessible.name: entry.modelData.key
                                Accessible.description: helper.text
                                background: Surface {
                                    implicitWidth: 120
                                    implicitHeight: choice.Material.buttonHeight
                                    elevation: choice.enabled ? choice.Material.elevation : 0
                                }
                                popup.background: Surface {
                                    elevation: choice.enabled ? 8 : 0
                                }
                            }

                            CheckBox {
                                id: switchBox
                                objectName: entry.modelData.key
                                visible: entry.isSwitch
                                Layout.fillWidth: true
                                text: "Bật"
                                font.pixelSize: 13
                                checked: entry.modelData.value.trim() !== "false"
                                onToggled: entry.modelData.value = switchBox.checked ? "true" : "false"
                                onActiveFocusChanged: if (activeFocus) page.reveal(entry)
                                Accessible.ignored: !visible
                                Accessible.name: entry.modelData.key
                                Accessible.description: helper.text
                            }

                            ActionButton {
                                visible: entry.modelData.secret
                                flat: true
                                ringShown: false
                                text: entry.shown ? "Ẩn" : "Hiện"
                                font.capitalization: Font.MixedCase
                                onClicked: entry.shown = !entry.shown
                                Accessible.name: text + " " + entry.modelData.key
                            }
                        }

                        Label {
                            id: helper
                            objectName: "helper"
                            width: entry.width
                            text: entry.modelData.problem !== "" ? entry.modelData.problem
                                                                 : entry.modelData.hint
                            color: entry.modelData.problem !== "" ? Theme.lossText : Theme.mutedText
                            font.pixelSize: 11
                            wrapMode: Text.Wrap
                            Accessible.ignored: true
                        }

                        Label {
                            visible: entry.modelData.key === "sales/token" && page.form.tokenFromEnvironment
                            width: entry.width
                            text: "LARKBOARD_SALES_TOKEN đang được đặt: giá trị đó được dùng thay cho trường này."
                            color: Theme.mutedText
                            font.pixelSize: 11
                            wrapMode: Text.Wrap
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

        Pane {
            Layout.fillWidth: true
            padding: 16
            leftPadding: 24
            rightPadding: 24
            Material.elevation: 0
            background: Rectangle { color: "white" }

            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 8

                Label {
                    objectName: "saveError"
                    visible: page.form.saveError !== ""
                    Layout.fillWidth: true
                    text: "Không lưu được: " + page.form.saveError
                    color: Theme.lossText
                    font.pixelSize: 12
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: text
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        Layout.fillWidth: true
                        visible: !page.form.valid
                        text: "Hãy sửa các trường được đánh dấu đỏ."
                        color: Theme.mutedText
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                    Item { Layout.fillWidth: true; visible: page.form.valid }
                    ActionButton {
                        objectName: "quit"
                        text: "Thoát"
                        font.capitalization: Font.MixedCase
                        flat: true
                        ringShown: false
                        onClicked: page.quitRequested()
                    }
                    FilledButton {
                        objectName: "saveAndStart"
                        text: "Lưu và khởi động"
                        font.capitalization: Font.MixedCase
                        highlighted: true
                        enabled: page.form.valid
                        onClicked: page.saveRequested()
                    }
                }
            }
        }
    }
}
