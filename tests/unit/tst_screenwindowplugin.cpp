// The real window plugin on Qt's offscreen platform: the program's window is shown only once it
// has a real frame, never as the one-pixel window of a screen that is not known yet.

#include "platform/WindowPlugin.h"

#include <QWindow>
#include <QtTest>

using namespace larkboard;

class TestScreenWindowPlugin : public QObject
{
    Q_OBJECT

private slots:
    void shownOnlyOnceARealFrameIsApplied()
    {
        ScreenWindowPlugin plugin;
        QWindow window;
        window.setFlags(Qt::Window | Qt::FramelessWindowHint); // as the program's window
        // Start-up: the mode's frame before the screen is known is empty.
        plugin.setWindowFrame(QRectF(), {});
        plugin.attachWindow(&window);
        plugin.showWhenPlaced();
        QCoreApplication::processEvents();
        QVERIFY(!window.isVisible());

        bool answered = false;
        plugin.requestWindowInformation([&](const WindowInformation &information) {
            answered = true;
            QVERIFY(information.screen.has_value());
            plugin.setWindowFrame(QRectF(1653.93, 0, 266.07, 1080), {});
        });
        QTRY_VERIFY(answered);
        QTRY_VERIFY(window.isVisible());
        QCOMPARE(window.geometry(), QRect(1654, 0, 266, 1080));
    }

    void shownAfterTheAnswerWhenNoFrameFollows()
    {
        // A desktop whose screen cannot be used leaves the frame empty: the window still opens.
        ScreenWindowPlugin plugin;
        QWindow window;
        window.setFlags(Qt::Window | Qt::FramelessWindowHint); // as the program's window
        plugin.attachWindow(&window);
        plugin.showWhenPlaced();
        bool answered = false;
        plugin.requestWindowInformation([&](const WindowInformation &) { answered = true; });
        QTRY_VERIFY(answered);
        QTRY_VERIFY(window.isVisible());
    }

    void shownAtOnceWhenAlreadyPlaced()
    {
        ScreenWindowPlugin plugin;
        QWindow window;
        window.setFlags(Qt::Window | Qt::FramelessWindowHint); // as the program's window
        plugin.attachWindow(&window);
        plugin.setWindowFrame(QRectF(10, 20, 300, 400), {});
        QTRY_COMPARE(window.geometry(), QRect(10, 20, 300, 400));
        QVERIFY(!window.isVisible()); // nobody asked yet
        plugin.showWhenPlaced();
        QVERIFY(window.isVisible());
    }
};

QTEST_MAIN(TestScreenWindowPlugin)
#include "tst_screenwindowplugin.moc"
