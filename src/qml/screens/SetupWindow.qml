import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Larkboard

// The window shown when the program cannot start: why (the settings or the store file, in the
// words of standard error) and, for the settings, the form that mends them. Enter takes the
// highlighted action, Escape and closing the window quit.
ApplicationWindow {
    id: window

    required property SetupSession session

    readonly property bool onForm: window.session.page === "form"

    title: "Larkboard"
    visible: true
    width: window.onForm ? 640 : 600
    height: window.onForm ? Math.min(780, Screen.desktopAvailableHeight - 40)
                          : Math.min(problemPage.implicitHeight, Screen.desktopAvailableHeight - 40)
    minimumWidth: 420
    minimumHeight: 240
    color: "white"
    Material.theme: Material.Light
    Material.accent: Theme.accent
    Material.primary: Theme.accent

    onClosing: window.session.quit()
    onWidthChanged: window.centre()
    onHeightChanged: window.centre()
    Component.onCompleted: window.centre()

    function centre() {
        window.x = Screen.virtualX + (Screen.width - window.width) / 2
        window.y = Screen.virtualY + (Screen.height - window.height) / 2
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.session.quit()
    }

    Item {
        id: problemPage
        objectName: "problemPage"
        anchors.fill: parent
        visible: !window.onForm
        implicitHeight: problemColumn.implicitHeight + 48

        ColumnLayout {
            id: problemColumn
            anchors.fill: parent
            anchors.margins: 24
            spacing: 12

            Image {
                source: "qrc:/assets/logo.png"
                Layout.preferredWidth: 160
                Layout.preferredHeight: 160 * implicitHeight / Math.max(1, implicitWidth)
                fillMode: Image.PreserveAspectFit
                Accessible.ignored: true
            }

            Label {
                objectName: "heading"
                text: window.session.page === "store" ? "Không mở được tệp lưu trữ"
                                                      : "Larkboard cần được thiết lập"
                color: Theme.accent
                font.pixelSize: 20
                font.bold: true
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            Label {
                text: window.session.page === "store"
                      ? "Tệp lưu trữ không đọc được nên chương trình chưa thể khởi động. Tệp được giữ nguyên."
                      : "Tệp thiết lập chưa dùng được nên chương trình chưa thể khởi động."
                color: Theme.slateText
                font.pixelSize: 14
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Label {
                objectName: "path"
                text: window.session.filePath
                color: Theme.slateText
                font.pixelSize: 13
                font.family: "monospace"
                Layout.fillWidth: true
                wrapMode: Text.WrapAnywhere
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Pane {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 60
                padding: 12
                Material.elevation: 0
                background: Rectangle {
                    radius: 8
                    color: Theme.page
                    border.color: Theme.divider
                }

                Flickable {
                    id: messages
                    anchors.fill: parent
                    contentHeight: messageColumn.implicitHeight
                    implicitHeight: messageColumn.implicitHeight
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar {}

                    Column {
                        id: messageColumn
                        width: messages.width
                        spacing: 8
                        Repeater {
                            model: window.session.problems
                            delegate: Label {
                                required property string modelData
                                objectName: "problem"
                                width: messageColumn.width // qmllint disable unqualified
                                text: modelData
                                color: Theme.slateText
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData
                            }
                        }
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Item { Layout.fillWidth: true }
                ActionButton {
                    id: quitButton
                    objectName: "quit"
                    text: "Thoát"
                    font.capitalization: Font.MixedCase
                    flat: true
                    ringShown: false
                    focus: window.session.page === "store"
                    onClicked: window.session.quit()
                }
                FilledButton {
                    id: setUpButton
                    objectName: "setUp"
                    text: "Thiết lập"
                    font.capitalization: Font.MixedCase
                    visible: window.session.page !== "store"
                    highlighted: true
                    focus: window.session.page === "settings"
                    onClicked: window.session.openForm()
                }
            }
        }
    }

    // Qt 6.4's Loader cannot make a component bound to this file's ids (ComponentBehavior: Bound),
    // so the components here reach its ids unbound, which the linter is told to accept.
    Loader {
        anchors.fill: parent
        active: window.onForm
        focus: window.onForm
        sourceComponent: SettingsFormPage {
            form: window.session.form // qmllint disable unqualified
            onSaveRequested: window.session.saveAndStart() // qmllint disable unqualified
            onQuitRequested: window.session.quit() // qmllint disable unqualified
        }
    }
}
