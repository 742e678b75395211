pragma Singleton
import QtQuick

// The colours of every view and the one way numbers are written, so that a view never spells
// out a colour of its own.
QtObject {
    // The accent: sign-in button, loading indicator, selected card header, alert button, avatar
    // ring, notices, calendar selection, progress bar.
    readonly property color accent: "#06054D"
    readonly property color accentPressed: "#1B1A6B"

    readonly property color page: "#F5F6FA"
    // Greys for text, each dark enough for 4.5:1 on the background it is used on: muted text
    // on white, the sign-in view's hints and label on the page.
    readonly property color mutedText: "#757575"
    readonly property color greyOnPage: "#6B6B6B"
    readonly property color slateText: "#2F3E4E"
    readonly property color idleHeader: "#9E9E9E"
    readonly property color disabled: "#BDBDBD"
    readonly property color divider: "#E0E0E0"
    readonly property color evenRow: "#F3F3F3"

    // Trend on the live cards: today not below yesterday, or below it.
    readonly property color rising: "#3CC480"
    readonly property color falling: "#F44336"

    // The total against the period before it: the trend colours darkened to read at 4.5:1 on
    // white in the line's small type. The red is also the settings form's for its errors.
    readonly property color gainText: "#1E7B4A"
    readonly property color lossText: "#C62828"

    readonly property color blue: "#3FA0F2"
    // Today's number in the calendar: a blue that reads at 4.5:1 on white.
    readonly property color todayText: "#1565C0"
    readonly property color orange: "#F5A623"
    readonly property color green: "#3CC480"

    readonly property color rangeFill: "#DCDCF0"
    readonly property color softButton: "#EEEEF5"
    readonly property color softButtonPressed: "#D0D0E0"

    // Counts in plain decimal without grouping, exact for every count below 2^53.
    function decimal(value: real): string {
        return Number(value).toFixed(0)
    }
}
