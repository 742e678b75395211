#include "ConsoleCapture.h"
#include "TestContext.h"
#include "controllers/WindowsSizeController.h"

#include <QtTest>

using namespace larkboard;
using namespace larkboard::test;

namespace {

// A screen with its origin at 0,0 and no error text.
WindowInformation screenOf(double width, double height, double scale = 1.0)
{
    return WindowInformation{ScreenGeometry{QRectF(0, 0, width, height), scale}, {}};
}

// Compares with an absolute tolerance, because the frames come from dividing by 1.1 and are seldom
// exact, and prints the frame it got on failure.
void compareFrame(const QRectF &actual, const QRectF &expected)
{
    QVERIFY2(qAbs(actual.x() - expected.x()) < 1e-9 && qAbs(actual.y() - expected.y()) < 1e-9
                 && qAbs(actual.width() - expected.width()) < 1e-9 && qAbs(actual.height() - expected.height()) < 1e-9,
             qPrintable(QStringLiteral("got %1,%2 %3x%4")
                            .arg(actual.x(), 0, 'f', 6)
                            .arg(actual.y(), 0, 'f', 6)
                            .arg(actual.width(), 0, 'f', 6)
                            .arg(actual.height(), 0, 'f', 6)));
}

} // namespace

class TestWindowsSizeController : public QObject
{
    Q_OBJECT

private slots:
    void framesOfTheWorkedExample()
    {
        TestContext test;
        auto &window = test.context->registry().obtain(std::make_unique<WindowsSizeController>(*test.context));
        test.windowPlugin.answer(screenOf(1920, 1080));

        // About 981.82. The starting square has sides of 0.05 u (49.09) and its top at 0.5 u
        // (490.91), the control strip is 0.271 u wide (266.07) and the detail view 1 u wide. Each
        // x is 1920 minus the width, for example 1920 - 266.07 = 1653.93.
        const double u = 1080 / 1.1;
        QCOMPARE(window.heightUnit(), u);
        QCOMPARE(window.screenWidth(), 1920.0);
        QCOMPARE(window.scaleFactor(), 1.0);
        compareFrame(window.startingFrame(),
                     QRectF(1870.9090909090909, 490.90909090909093, 49.090909090909093, 49.090909090909093));
        compareFrame(window.controllingFrame(), QRectF(1653.9272727272728, 0, 266.07272727272726, 1080));
        compareFrame(window.detailingFrame(), QRectF(938.18181818181813, 0, 981.81818181818187, 1080));

        // The answer puts the window into the control strip at once.
        QCOMPARE(test.windowPlugin.frames.size(), 1);
        compareFrame(test.windowPlugin.frames.constLast(), window.controllingFrame());
        QCOMPARE(window.currentWindowsState(), QStringLiteral("ONCONTROLLING"));
        // Rounding to whole pixels: 1653.93 becomes 1654 and 266.07 becomes 266.
        QCOMPARE(ScreenWindowPlugin::toWindowRect(window.controllingFrame(), 1.0), QRect(1654, 0, 266, 1080));
        QCOMPARE(ScreenWindowPlugin::toWindowRect(window.startingFrame(), 1.0), QRect(1871, 491, 49, 49));
    }

    void modesBeforeTheAnswerUseZeroGeometry()
    {
        TestContext test;
        auto &window = test.context->registry().obtain(std::make_unique<WindowsSizeController>(*test.context));
        QCOMPARE(window.currentWindowsState(), QStringLiteral("Loading"));
        window.toStarting();
        window.toDetailing();
        window.toControlling();
        // Mode calls are not held back until the screen is known; each one sends an empty frame.
        QCOMPARE(test.windowPlugin.frames, (QList<QRectF>{QRectF(0, 0, 0, 0), QRectF(0, 0, 0, 0), QRectF(0, 0, 0, 0)}));
        // An empty frame still becomes a window of one pixel, not of zero size.
        QCOMPARE(ScreenWindowPlugin::toWindowRect(QRectF(), 1.0), QRect(0, 0, 1, 1));

        test.windowPlugin.answer(screenOf(1920, 1080));
        // The earlier calls don't stop the answer from applying the control strip with real
        // numbers.
        compareFrame(test.windowPlugin.frames.constLast(), window.controllingFrame());
    }

    void answerWithoutScreenOrWithErrorChangesNothing()
    {
        ConsoleCapture console;
        for (const WindowInformation &information :
             {WindowInformation{}, WindowInformation{std::nullopt, QStringLiteral("no window system")}}) {
            // A fresh context for each answer, so that the zeros and the empty frame list can't
            // come from the round before.
            TestContext test;
            auto &window = test.context->registry().obtain(std::make_unique<WindowsSizeController>(*test.context));
            test.windowPlugin.answer(information);
            QCOMPARE(window.heightUnit(), 0.0);
            QCOMPARE(window.scaleFactor(), 0.0);
            QVERIFY(test.windowPlugin.frames.isEmpty());
            QCOMPARE(window.currentWindowsState(), QStringLiteral("Loading"));
        }
        // The capture spans both rounds: a missing screen without an error text logs nothing, so
        // only the second answer leaves a line.
        QCOMPARE(console.lines, QStringList{QStringLiteral("window information failed: no window system")});
    }

    void stateNotifiesOnlyWhenItChanges()
    {
        TestContext test;
        auto &window = test.context->registry().obtain(std::make_unique<WindowsSizeController>(*test.context));
        test.windowPlugin.answer(screenOf(1920, 1080));
        // Created after the answer, so the change from Loading to ONCONTROLLING is not counted.
        QSignalSpy changed(&window, &WindowsSizeController::currentWindowsStateChanged);
        // Drops the frame set by the answer, so that index 0 below is the detail frame, 1 the
        // control strip and 2 to 4 the starting square.
        test.windowPlugin.frames.clear();

        // Leaves the state at ONCONTROLLING, so the state alone can't tell the detail view from
        // the control strip.
        window.toDetailing();
        window.toControlling();
        QCOMPARE(changed.count(), 0); // already ONCONTROLLING: only the frame changes
        QCOMPARE(test.windowPlugin.frames.size(), 2);

        window.toStarting();
        window.toStarting();
        window.toStarting();
        QCOMPARE(changed.count(), 1);
        // Repeating a mode sends its frame again each time, although the state is announced once.
        QCOMPARE(test.windowPlugin.frames.size(), 5);
        QCOMPARE(test.windowPlugin.frames.at(2), test.windowPlugin.frames.at(4));
        QCOMPARE(window.currentWindowsState(), QStringLiteral("ONSTART"));
    }

    // Both screens have the same pixel size and differ only in scale, so equal frames show that
    // the scale does not enter into them.
    void scaleFactorLeavesFramesAlone()
    {
        TestContext single;
        TestContext doubled;
        auto &one = single.context->registry().obtain(std::make_unique<WindowsSizeController>(*single.context));
        auto &two = doubled.context->registry().obtain(std::make_unique<WindowsSizeController>(*doubled.context));
        single.windowPlugin.answer(screenOf(2560, 1400, 1.0));
        doubled.windowPlugin.answer(screenOf(2560, 1400, 2.0));
        QCOMPARE(two.scaleFactor(), 2.0);
        QCOMPARE(two.controllingFrame(), one.controllingFrame());
        QCOMPARE(two.detailingFrame(), one.detailingFrame());
        QCOMPARE(two.startingFrame(), one.startingFrame());
    }

    void doubleScaleScreenGivesTwiceTheFramesOfItsHalf()
    {
        // A 3840x2160 screen at 200 % as the plugin reports it, in physical pixels: the frames are
        // those of 1920x1080 at 100 %, doubled, and the views' unit in logical pixels is the same.
        TestContext full;
        TestContext doubled;
        auto &one = full.context->registry().obtain(std::make_unique<WindowsSizeController>(*full.context));
        auto &two = doubled.context->registry().obtain(std::make_unique<WindowsSizeController>(*doubled.context));
        full.windowPlugin.answer(screenOf(1920, 1080, 1.0));
        doubled.windowPlugin.answer(screenOf(3840, 2160, 2.0));
        // Doubling the position along with the size is right because both screens start at 0,0.
        const auto twice = [](const QRectF &frame) { return QRectF(frame.topLeft() * 2, frame.size() * 2); };
        compareFrame(two.startingFrame(), twice(one.startingFrame()));
        compareFrame(two.controllingFrame(), twice(one.controllingFrame()));
        compareFrame(two.detailingFrame(), twice(one.detailingFrame()));
        // 2160 / 1.1 / 2 and 1080 / 1.1 both come to about 981.82.
        QCOMPARE(two.heightUnit() / two.scaleFactor(), one.heightUnit() / one.scaleFactor());
        // toWindowRect() divides by the scale before rounding: x is 3307.85 / 2 = 1653.93, hence
        // 1654 as on the smaller screen.
        QCOMPARE(ScreenWindowPlugin::toWindowRect(two.controllingFrame(), 2.0), QRect(1654, 0, 266, 1080));
    }

    void failedFrameIsLoggedAndStateStillAssigned()
    {
        ConsoleCapture console;
        TestContext test;
        // Set before the mode call, because the plugin uses it when the frame is requested. No
        // screen has been answered, so the log holds this one failure.
        test.windowPlugin.frameError = QStringLiteral("window gone");
        auto &window = test.context->registry().obtain(std::make_unique<WindowsSizeController>(*test.context));
        window.toStarting();
        QCOMPARE(window.currentWindowsState(), QStringLiteral("ONSTART"));
        QCOMPARE(console.lines, QStringList{QStringLiteral("window frame failed: window gone")});
    }
};

QTEST_GUILESS_MAIN(TestWindowsSizeController)
#include "tst_windowssizecontroller.moc"
