import QtQuick
import QtQuick.Controls.Material

// The background of a raised Material surface (a menu, a drop-down list, a closed combo box):
// its fill over an Elevation, in place of Material's own background, whose shadow is a layer
// effect that Qt Quick's software renderer leaves blank, surface and contents with it.
Item {
    id: surface

    property color color: surface.Material.dialogColor
    property real radius: 2
    property int elevation: 8

    Elevation {
        anchors.fill: parent
        elevation: surface.elevation
        radius: surface.radius
    }

    Rectangle {
        anchors.fill: parent
        radius: surface.radius
        color: surface.color
    }
}
