// The target card's percentage text and bar fill, over the shares the product figures can hold.

#include "ui/ShareFormat.h"

#include <QtTest>

#include <limits>

using namespace larkboard;

/// ShareFormat: rounding of the percentage text and limits of the bar fill.
class TestShareFormat : public QObject
{
    Q_OBJECT

private slots:
    void percentText_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("text");

        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("0.4567") << 0.4567 << "45.7%";
        QTest::newRow("1.25") << 1.25 << "125.0%";
        QTest::newRow("1.0") << 1.0 << "100.0%";
        QTest::newRow("0") << 0.0 << "0.0%";
        QTest::newRow("negative zero") << -0.0 << "0.0%";
        // Halves as the reader sees them round away from zero, even where the binary product
        // lies just below the half (0.0015 * 100 is 0.1499999...).
        QTest::newRow("half up") << 0.0015 << "0.2%";
        QTest::newRow("half of a negative") << -0.0005 << "-0.1%";
        QTest::newRow("below half") << 0.00045 << "0.0%";
        QTest::newRow("thousandth dropped") << 0.12345 << "12.3%";
        QTest::newRow("carry into a new digit") << 0.99995 << "100.0%";
        QTest::newRow("carry within") << 0.994999 << "99.5%";
        QTest::newRow("tiny") << 1e-20 << "0.0%";
        QTest::newRow("huge") << 1e20 << "10000000000000000000000.0%";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "NaN%";
        QTest::newRow("infinite") << infinity << "Infinity%";
        QTest::newRow("negative infinite") << -infinity << "-Infinity%";
        QTest::newRow("finite share, infinite percentage") << std::numeric_limits<double>::max() << "Infinity%";
    }

    void percentText()
    {
        QFETCH(double, share);
        QFETCH(QString, text);
        QCOMPARE(ShareFormat::percentText(share), text);
    }

    void barFill_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<double>("fill");

        QTest::newRow("part") << 0.4567 << 0.4567;
        QTest::newRow("all") << 1.0 << 1.0;
        QTest::newRow("more than all") << 1.25 << 1.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 1.0;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 1.0;
        QTest::newRow("nothing") << 0.0 << 0.0;
        QTest::newRow("negative") << -0.3 << 0.0;
    }

    void barFill()
    {
        QFETCH(double, share);
        QFETCH(double, fill);
        QCOMPARE(ShareFormat::barFill(share), fill);
    }
};

QTEST_GUILESS_MAIN(TestShareFormat)
#include "tst_shareformat.moc"
