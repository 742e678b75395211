// The real window plugin on Qt's offscreen platform: the program's window is shown only once it
// has a real frame, never as the one-pixel window of a screen that is not known yet.

#include "platform/WindowPlugin.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using namespace larkboard;

class TestScreenWindowPlugin : public QObject
{
    Q_OBJECT

private slots:
    void physicalAndLogicalPixels_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QRectF>("physicalFrame");
        QTest::addColumn<QRect>("logicalRect");
        QTest::addColumn<QRect>("physicalRect"); // as Qt places the logical rectangle

        // The worked example at 100 %, and the same screen area at 200 % and 150 %; strips are
        // flush with the right edge (1920, 3840, 2560 x 1.5) and span the full height.
        QTest::newRow("100 % strip") << 1.0 << QRectF(1653.9272727, 0, 266.0727273, 1080) << QRect(1654, 0, 266, 1080)
                                     << QRect(1654, 0, 266, 1080);
        QTest::newRow("100 % start square") << 1.0 << QRectF(1870.9090909, 490.9090909, 49.0909091, 49.0909091)
                                            << QRect(1871, 491, 49, 49) << QRect(1871, 491, 49, 49);
        QTest::newRow("200 % strip") << 2.0 << QRectF(3307.8545455, 0, 532.1454545, 2160) << QRect(1654, 0, 266, 1080)
                                     << QRect(3308, 0, 532, 2160);
        QTest::newRow("200 % dashboard") << 2.0 << QRectF(1876.3636364, 0, 1963.6363636, 2160)
                                         << QRect(938, 0, 982, 1080) << QRect(1876, 0, 1964, 2160);
        // At 150 % the strip's left edge, 2205 logical, would land on half a pixel: one logical
        // pixel further keeps the right edge on the screen's, without a gap or an overflow.
        QTest::newRow("150 % strip") << 1.5 << QRectF(3307.8545455, 0, 532.1454545, 2160) << QRect(2206, 0, 354, 1440)
                                     << QRect(3309, 0, 531, 2160);
        QTest::newRow("150 % dashboard") << 1.5 << QRectF(1876.3636364, 0, 1963.6363636, 2160)
                                         << QRect(1250, 0, 1310, 1440) << QRect(1875, 0, 1965, 2160);
        QTest::newRow("empty frame") << 2.0 << QRectF() << QRect(0, 0, 1, 1) << QRect(0, 0, 2, 2);
    }

    void physicalAndLogicalPixels()
    {
        QFETCH(double, scale);
        QFETCH(QRectF, physicalFrame);
        QFETCH(QRect, logicalRect);
        QFETCH(QRect, physicalRect);
        const QRect logical = ScreenWindowPlugin::toWindowRect(physicalFrame, scale);
        QCOMPARE(logical, logicalRect);
        // Qt rounds a window's position and size apart when it scales them.
        const QRect placed(qRound(logical.x() * scale), qRound(logical.y() * scale), qRound(logical.width() * scale),
                           qRound(logical.height() * scale));
        QCOMPARE(placed, physicalRect);
        QCOMPARE(ScreenWindowPlugin::toPhysical(QRectF(logical), scale),
                 QRectF(logical.x() * scale, logical.y() * scale, logical.width() * scale, logical.height() * scale));
    }

    void reportsTheScreenInPhysicalPixels()
    {
        ScreenWindowPlugin plugin;
        std::optional<ScreenGeometry> screen;
        plugin.requestWindowInformation([&](const WindowInformation &information) { screen = information.screen; });
        QTRY_VERIFY(screen.has_value());
        const QScreen *primary = QGuiApplication::primaryScreen();
        QCOMPARE(screen->scaleFactor, primary->devicePixelRatio());
        QCOMPARE(screen->visibleFrame.size(),
                 QSizeF(primary->availableGeometry().size()) * primary->devicePixelRatio());
    }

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
