pragma Singleton
import QtQuick

// The short pauses between the steps of a user action that a view takes itself. Each pause
// belongs to the object that started it and ends with it, so a view that is gone does no more
// steps; the window's own steps, which must happen even after their view is gone, wait in
// WindowsSizeController (toStartingAfter, toControllingAfter) instead.
QtObject {
    // How long a press lasts before it counts as held: the desktop's own setting. (The linter
    // knows the style hints only as a plain object.)
    readonly property int longPress: Qt.styleHints.mousePressAndHoldInterval // qmllint disable type

    // How long what a closed popup showed outlives it. A screen reader speaks the control that
    // takes the focus back against the one it last spoke inside the popup, and Orca says nothing
    // at all if that one has gone meanwhile: on a busy machine it may be a second or more behind.
    readonly property int readerGrace: 3000

    readonly property Component pause: Component {
        Timer {
            running: true
        }
    }

    // Runs step once, milliseconds from now, unless owner is destroyed first. Each call keeps a
    // pause of its own, so steps started in quick succession all run, in order.
    function after(owner: QtObject, milliseconds: int, step: var) {
        const timer = pause.createObject(owner, {interval: milliseconds})
        timer.triggered.connect(() => {
            timer.destroy()
            step()
        })
    }
}
