import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Larkboard

// The dashboard's chart of the daily sales, grouped by day, week or month, with its header
// (grouping and export), the figure of the chosen bar, the progress line while an answer is late
// and the failure panel in the plot's place when the history could not be had.
Rectangle {
    id: chartPanel

    // The product the chart shows.
    required property string menu
    required property real sizeUnit
    readonly property real u: chartPanel.sizeUnit

    radius: 10
    color: "white"

    // Over the legend's line at the right, where the plot leaves room, so the chart keeps
    // its place; before the chart in the Tab order, as above it on the screen.
    ChartHeader {
        objectName: "chartHeader"
        z: 1
        anchors.top: chart.top
        anchors.right: chart.right
        visible: !DateTimeController.historyFailed
        sizeUnit: chartPanel.u
        salesChart: DateTimeController.chart
        panel: chartPanel
    }

    // A failed fetch takes the plot's place, so that no empty chart reads as no sales.
    BarChart {
        id: chart
        objectName: "chart"
        anchors.fill: parent
        anchors.margins: chartPanel.u / 60
        visible: !DateTimeController.historyFailed
        // By day exactly DateTimeController.listData; summed by week or month on demand.
        series: DateTimeController.chart.series
        categoryTitles: DateTimeController.chart.titles
        font: Qt.font({pixelSize: Math.max(9, chartPanel.u / 80)})
        // The last stop of the page's Tab order; a click takes the focus too, so the
        // arrows go on from the clicked bar.
        activeFocusOnTab: true
        Accessible.role: Accessible.Chart
        Accessible.name: "Biểu đồ sức bán " + chartPanel.menu
        Accessible.description: chart.selectedText !== "" ? chart.selectedText
            : DateTimeController.startDateText + " - " + DateTimeController.endDateText
              + ", Tổng phiếu " + DateTimeController.totalTicketText
        FocusRing {
            shown: chart.visualFocus
            gap: chartPanel.u / 120
        }

        // The selected bar's figure, just above it (over it when no room is left).
        Rectangle {
            id: selectedFigure
            objectName: "selectedFigure"
            readonly property rect bar: chart.selectedBar
            visible: chart.selectedText !== "" && bar.width > 0
            width: figureText.implicitWidth + chartPanel.u / 80
            height: figureText.implicitHeight + chartPanel.u / 200
            x: Math.max(0, Math.min(chart.width - width, bar.x + bar.width / 2 - width / 2))
            y: Math.max(0, bar.y - height - chartPanel.u / 250)
            radius: 3
            color: Theme.accent
            Text {
                id: figureText
                objectName: "selectedFigureText"
                anchors.centerIn: parent
                text: chart.selectedText
                color: "white"
                font.pixelSize: Math.max(9, chartPanel.u / 85)
                font.weight: 700
            }
        }

        // The hovered bar's figure after the usual delay, with what a partial period's
        // mark means.
        ToolTip {
            id: barTip
            objectName: "barToolTip"
            readonly property int category: chart.hoveredCategory
            readonly property rect bar: chart.categoryBar(barTip.category)
            readonly property string note: barTip.category >= 0
                ? (DateTimeController.chart.notes[barTip.category] || "") : ""
            visible: barTip.category >= 0
            delay: Pauses.longPress
            text: chart.categoryText(barTip.category) + (barTip.note !== "" ? "\n" + barTip.note : "")
            x: Math.max(0, Math.min(chart.width - width, bar.x + bar.width / 2 - width / 2))
            y: Math.max(0, bar.y - height - chartPanel.u / 250)
        }
    }

    HistoryFailurePanel {
        objectName: "historyFailure"
        anchors.centerIn: parent
        visible: DateTimeController.historyFailed
        sizeUnit: chartPanel.u
    }

    // Runs along the top edge, inside the rounded corners, only while an answer is late.
    ProgressBar {
        objectName: "historyProgress"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: parent.radius
        anchors.rightMargin: parent.radius
        // Hidden, it stops animating too: an idle page draws nothing.
        indeterminate: DateTimeController.historyLoading
        visible: DateTimeController.historyLoading
        Material.accent: Theme.accent
    }
}
