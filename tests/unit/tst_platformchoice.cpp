/*
 * Checks how choosePlatform decides between leaving Qt's platform alone, X11 and native Wayland.
 * The decision rests on environment variables and two probes: whether an X server answers on a
 * display, and whether the Wayland plugin is installed. The table gives the variables as
 * NAME=value together with the probes' answers; the test turns them into a process environment and
 * passes lambdas as probes, so the machine's own session plays no part. It then compares the
 * platform and looks for a fragment in the text of describe().
 */
#include "app/PlatformChoice.h"

#include <QtTest>

using namespace larkboard;

using Platform = PlatformChoice::Platform;

class TestPlatformChoice : public QObject
{
    Q_OBJECT

private slots:
    // The last column is matched as a part of the description, so the rest of the wording may
    // change freely. An empty one demands an empty description, which goes with Unchanged in these
    // rows.
    void decidesFromTheSession_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("xServer");
        QTest::addColumn<bool>("waylandPlugin");
        QTest::addColumn<Platform>("platform");
        QTest::addColumn<QString>("lineHolds");

        const QStringList wayland{QStringLiteral("WAYLAND_DISPLAY=wayland-0"), QStringLiteral("DISPLAY=:0")};
        // The list is taken by value, so the shared wayland list stays as it is and calls can be
        // nested to add several entries.
        const auto with = [](QStringList list, const QString &entry) {
            list << entry;
            return list;
        };
        QTest::newRow("X11 session") << QStringList{QStringLiteral("DISPLAY=:0")} << true << true << Platform::Unchanged
                                     << QString();
        QTest::newRow("X11 session, QT_QPA_PLATFORM=xcb")
            << QStringList{QStringLiteral("DISPLAY=:0"), QStringLiteral("QT_QPA_PLATFORM=xcb")} << true << true
            << Platform::Unchanged << QString();
        QTest::newRow("Wayland with XWayland") << wayland << true << true << Platform::X11
                                               << "X11 through XWayland (a Wayland session with an X server on :0";
        // Users set it globally so that Qt programs run natively; the strip would land anywhere.
        QTest::newRow("Wayland with XWayland, QT_QPA_PLATFORM=wayland")
            << with(wayland, QStringLiteral("QT_QPA_PLATFORM=wayland")) << true << true << Platform::X11
            << "QT_QPA_PLATFORM=wayland is not followed";
        QTest::newRow("Wayland with XWayland, a platform list")
            << with(wayland, QStringLiteral("QT_QPA_PLATFORM=wayland;xcb")) << true << true << Platform::X11
            << "QT_QPA_PLATFORM=wayland;xcb is not followed";
        // A Qt that picks Wayland by itself in such a session finds the session type alone.
        QTest::newRow("session type alone")
            << QStringList{QStringLiteral("XDG_SESSION_TYPE=wayland"), QStringLiteral("DISPLAY=:1")} << true << true
            << Platform::X11 << "X server on :1";
        // A DISPLAY variable alone does not prove a server: here it is set, the probe says no, and
        // the choice falls on native Wayland.
        QTest::newRow("DISPLAY set but nobody answers")
            << wayland << false << true << Platform::Wayland << "native Wayland (a Wayland session without an X server";
        // The probe would say yes here, but without DISPLAY there is no display to ask about, so
        // its answer must not lead to X11.
        QTest::newRow("Wayland without DISPLAY") << QStringList{QStringLiteral("WAYLAND_DISPLAY=wayland-0")} << true
                                                 << true << Platform::Wayland << "strip cannot be placed";
        QTest::newRow("native Wayland asked for")
            << with(wayland, QStringLiteral("LARKBOARD_PLATFORM=wayland")) << true << true << Platform::Wayland
            << "native Wayland (LARKBOARD_PLATFORM=wayland: Wayland lets no program place its window";
        // The wish for native Wayland cannot be met without the plugin. The choice falls back to
        // X11, and the description has to name what is not installed.
        QTest::newRow("native Wayland asked for, no plugin")
            << with(wayland, QStringLiteral("LARKBOARD_PLATFORM=wayland")) << true << false << Platform::X11
            << "not installed (qt6-wayland)";
        // Platforms that are no desktop's are a test's or a device's own choice.
        QTest::newRow("offscreen in a Wayland session") << with(wayland, QStringLiteral("QT_QPA_PLATFORM=offscreen"))
                                                        << true << true << Platform::Unchanged << QString();
        // QT_QPA_PLATFORM=vnc outranks LARKBOARD_PLATFORM: with both set, the platform stays
        // unchanged.
        QTest::newRow("vnc asked for, with LARKBOARD_PLATFORM")
            << with(with(wayland, QStringLiteral("QT_QPA_PLATFORM=vnc")), QStringLiteral("LARKBOARD_PLATFORM=wayland"))
            << true << true << Platform::Unchanged << QString();
    }

    void decidesFromTheSession()
    {
        QFETCH(QStringList, environment);
        QFETCH(bool, xServer);
        QFETCH(bool, waylandPlugin);
        QFETCH(Platform, platform);
        QFETCH(QString, lineHolds);

        QProcessEnvironment env;
        // Only the first equals sign separates name and value; whatever follows it, further equals
        // signs included, stays in the value.
        for (const QString &entry : environment)
            env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        // Collects the displays the X server probe is asked about. The lambdas hold references to
        // these locals, so the probes must not be used after this function returns.
        QStringList asked;
        const PlatformProbes probes{[&](const QString &display) {
                                        asked << display;
                                        return xServer;
                                    },
                                    [&] { return waylandPlugin; }};
        const PlatformChoice choice = choosePlatform(env, probes);
        QCOMPARE(choice.platform, platform);
        if (lineHolds.isEmpty())
            QVERIFY2(choice.describe().isEmpty(), qPrintable(choice.describe()));
        else
            QVERIFY2(choice.describe().contains(lineHolds), qPrintable(choice.describe()));
        // Outside a Wayland session nothing is probed: start-up pays nothing on X11.
        if (!env.contains(QStringLiteral("WAYLAND_DISPLAY")) && !env.contains(QStringLiteral("XDG_SESSION_TYPE")))
            QVERIFY(asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPlatformChoice)
#include "tst_platformchoice.moc"
