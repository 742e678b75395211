import QtQuick
import QtQuick.Controls
import Larkboard

// A transient banner at the top of the window: bold title, message, white on navy; hides by itself.
Popup {
    id: notice

    property string title
    property string message
    property int titleSize: 16
    property int messageSize: 14

    function show(title, message, durationMs) {
        notice.title = title
        notice.message = message
        hideTimer.interval = durationMs
        notice.open()
        hideTimer.restart()
    }

    x: 8
    y: 8
    width: parent ? parent.width - 16 : 200
    padding: 12
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    background: Rectangle {
        color: Theme.accent
        radius: 6
    }

    // Assistive tools announce a notification when it shows, title and message together.
    contentItem: Column {
        objectName: "noticeContent"
        spacing: 4
        Accessible.role: Accessible.Notification
        Accessible.name: notice.title + ". " + notice.message
        Text {
            Accessible.ignored: true
            width: parent.width
            text: notice.title
            color: "white"
            font.bold: true
            font.pixelSize: notice.titleSize
            wrapMode: Text.Wrap
        }
        Text {
            Accessible.ignored: true
            width: parent.width
            text: notice.message
            color: "white"
            font.weight: Font.Light
            font.pixelSize: notice.messageSize
            wrapMode: Text.Wrap
        }
    }

    Timer {
        id: hideTimer
        onTriggered: notice.close()
    }
}
