pragma ComponentBehavior: Bound

import QtQuick

// A Material elevation shadow made of plain translucent rectangles, under the item it sits
// beside. Material's own shadow is a layer effect (a shader), which Qt Quick's software renderer
// does not draw, and with it nothing of the item it is the layer of: this one both renderers draw
// alike. Its rings widen and fade outwards and fall a little below the item, as Material's key
// light does; the higher the item, the wider and lower the shadow.
Item {
    id: shadow

    property int elevation: 2
    property real radius: 2

    readonly property int rings: Math.min(8, Math.max(1, Math.round(shadow.elevation * 0.75)))
    readonly property real drop: Math.max(1, Math.round(shadow.elevation / 2))

    visible: shadow.elevation > 0

    Repeater {
        model: shadow.elevation > 0 ? shadow.rings : 0
        Rectangle {
            id: ring
            required property int index
            readonly property real spread: ring.index + 0.5
            x: -ring.spread
            y: shadow.drop - ring.spread
            width: shadow.width + 2 * ring.spread
            height: shadow.height + 2 * ring.spread
            radius: shadow.radius + ring.spread
            color: Qt.rgba(0, 0, 0, 0.24 / shadow.rings)
            antialiasing: true
        }
    }
}
