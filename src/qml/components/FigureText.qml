import QtQuick
import QtQuick.Controls
import Larkboard

// A figure that never runs into its neighbours: written at its font size while it fits in
// `availableWidth`, smaller (down to 60 % of that size) when it does not, and cut short at its
// end past that. The whole figure stays in the accessible name and, once cut short, in a tool
// tip on hover. It takes only the width it needs, so small figures look as plain texts do.
Text {
    id: figure

    // The widest the figure may be. A layout that sets the width itself makes that the limit.
    property real availableWidth: Infinity
    // Off where a control over the figure takes the hover and tells the whole figure itself.
    property bool ownToolTip: true

    width: Math.max(0, Math.min(figure.implicitWidth, figure.availableWidth))
    fontSizeMode: Text.HorizontalFit
    minimumPixelSize: Math.max(1, Math.ceil(figure.font.pixelSize * 0.6))
    elide: Text.ElideRight
    // A smaller size stays on the line's middle, level with its neighbours.
    verticalAlignment: Text.AlignVCenter
    maximumLineCount: 1

    Accessible.role: Accessible.StaticText
    Accessible.name: figure.text

    HoverHandler {
        id: hover
        enabled: figure.ownToolTip
    }
    ToolTip.visible: hover.hovered && figure.truncated
    ToolTip.text: figure.text
    ToolTip.delay: Pauses.longPress
}
