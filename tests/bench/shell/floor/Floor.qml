import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// One bare window in our window's dress (frameless, same colour, Material theme and accent) with
// only the toolkit's own controls of the view it stands in for.
ApplicationWindow {
    id: window

    required property string view

    visible: true
    flags: Qt.Window | Qt.FramelessWindowHint
    title: "Floor"
    color: "#F5F6FA"
    Material.theme: Material.System
    Material.accent: "#06054D"

    Loader {
        anchors.fill: parent
        sourceComponent: window.view === "signin" ? signIn : window.view === "busy" ? busy : plain
    }

    // The sign-in view's controls: the logo, two text fields, a row with a check box, a button.
    Component {
        id: signIn
        Item {
            Column {
                id: form
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.margins: 30
                spacing: 12
                Image {
                    width: form.width
                    source: "qrc:/assets/logo.png"
                    fillMode: Image.PreserveAspectFit
                }
                TextField {
                    width: form.width
                    placeholderText: "Username"
                    focus: true
                }
                TextField {
                    width: form.width
                    placeholderText: "Password"
                    echoMode: TextInput.Password
                }
                ItemDelegate {
                    width: form.width
                    text: "Remember"
                    CheckBox {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Button {
                    width: form.width
                    text: "Sign in"
                    highlighted: true
                }
            }
        }
    }

    // The toolkit's busy indicator, alone, at its own size and in the accent colour.
    Component {
        id: busy
        Item {
            BusyIndicator {
                anchors.centerIn: parent
                running: true
            }
        }
    }

    // The style loaded and drawn, nothing else of ours.
    Component {
        id: plain
        Pane {
            Label {
                anchors.centerIn: parent
                text: "Floor"
            }
        }
    }
}
