/*
 * Checks how chooseRenderer settles on hardware, software or whatever the environment already
 * sets, from a preference, environment variables and a folder of device files. Each data row
 * describes these three inputs, and the test builds them as a QProcessEnvironment and a temporary
 * folder, so no row passes in the variables or devices of the machine it runs on. Both the chosen
 * renderer and the sentence from describe() are compared, so a change of wording fails a row just
 * as a change of choice does.
 */
#include "app/RendererChoice.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace larkboard;

using Renderer = RendererChoice::Renderer;

class TestRendererChoice : public QObject
{
    Q_OBJECT

private slots:
    void decidesWithoutAGraphicsContext_data()
    {
        QTest::addColumn<RendererPreference>("preference");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<Renderer>("renderer");
        // DIR in the expected text stands for the device folder, whose path is known only once the
        // test has made it.
        QTest::addColumn<QString>("line");

        const QStringList gpu{QStringLiteral("card0"), QStringLiteral("renderD128")};
        const QStringList none;
        QTest::newRow("auto, a render node") << RendererPreference::Auto << QStringList() << gpu << Renderer::Hardware
                                             << "hardware (GPU render node DIR/renderD128)";
        QTest::newRow("auto, no device") << RendererPreference::Auto << QStringList() << none << Renderer::Software
                                         << "software (no GPU render node usable under DIR)";
        // A display controller alone (a virtual machine's framebuffer) renders nothing.
        QTest::newRow("auto, card without render node")
            << RendererPreference::Auto << QStringList() << QStringList{QStringLiteral("card0")} << Renderer::Software
            << "software (no GPU render node usable under DIR)";
        QTest::newRow("auto, Mesa forced to software")
            << RendererPreference::Auto << QStringList{QStringLiteral("LIBGL_ALWAYS_SOFTWARE=1")} << gpu
            << Renderer::Software << "software (LIBGL_ALWAYS_SOFTWARE is set)";
        QTest::newRow("auto, Mesa told not to")
            << RendererPreference::Auto << QStringList{QStringLiteral("LIBGL_ALWAYS_SOFTWARE=0")} << gpu
            << Renderer::Hardware << "hardware (GPU render node DIR/renderD128)";
        // The forced rows pair the preference with devices that would lead Auto to the opposite
        // result, so only the preference can explain the outcome.
        QTest::newRow("hardware forced") << RendererPreference::Hardware << QStringList() << none << Renderer::Hardware
                                         << "hardware (ui/renderer=hardware)";
        QTest::newRow("software forced") << RendererPreference::Software << QStringList() << gpu << Renderer::Software
                                         << "software (ui/renderer=software)";
        // Here both the preference and the render node point to hardware, and the variable still
        // decides.
        QTest::newRow("Qt's backend variable wins")
            << RendererPreference::Hardware << QStringList{QStringLiteral("QT_QUICK_BACKEND=software")} << gpu
            << Renderer::Environment << "as the environment sets: QT_QUICK_BACKEND=software";
        QTest::newRow("Qt's graphics API variable wins")
            << RendererPreference::Auto << QStringList{QStringLiteral("QSG_RHI_BACKEND=opengl")} << none
            << Renderer::Environment << "as the environment sets: QSG_RHI_BACKEND=opengl";
    }

    void decidesWithoutAGraphicsContext()
    {
        QFETCH(RendererPreference, preference);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, devices);
        QFETCH(Renderer, renderer);
        QFETCH(QString, line);

        QTemporaryDir dir;
        for (const QString &device : devices) {
            // The files stay empty: a row describes a device by its file name alone.
            QFile file(dir.filePath(device));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment env;
        // Splits at the first equals sign only: "LIBGL_ALWAYS_SOFTWARE=1" gives that name and "1",
        // and a value with an equals sign of its own would stay whole.
        for (const QString &variable : environment)
            env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));

        const RendererChoice choice = chooseRenderer(preference, env, dir.path());
        QCOMPARE(choice.renderer, renderer);
        QCOMPARE(choice.describe(), QString(line).replace(QStringLiteral("DIR"), dir.path()));
    }

    void aMissingDeviceFolderMeansSoftware()
    {
        // The environment is empty and the preference is Auto, so the folder that cannot be listed
        // is all there is to decide on.
        const RendererChoice choice
            = chooseRenderer(RendererPreference::Auto, {}, QStringLiteral("/nonexistent/larkboard/dri"));
        QCOMPARE(choice.renderer, Renderer::Software);
    }
};

QTEST_GUILESS_MAIN(TestRendererChoice)
#include "tst_rendererchoice.moc"
