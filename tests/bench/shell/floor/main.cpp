// The floor the shell benchmarks measure our program against: the least a Qt Quick program with
// the Material style needs to show one view, started and drawn exactly as ours is (same toolkit
// classes, same style, same scene graph and graphics backend, chosen by the same environment).
//
//   bench_shell_floor --view signin|busy|plain --frame X,Y,WIDTH,HEIGHT

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QRect>

#include <cstdio>

namespace {

const QStringList kViews = {QStringLiteral("signin"), QStringLiteral("busy"), QStringLiteral("plain")};

// Not --geometry: the xcb platform takes that option for itself.
bool parseFrame(const QString &text, QRect &frame)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 4)
        return false;
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return false;
    }
    frame = QRect(values[0], values[1], values[2], values[3]);
    return frame.width() > 0 && frame.height() > 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QCommandLineParser parser;
    const QCommandLineOption view(QStringLiteral("view"), QStringLiteral("signin, busy or plain."),
                                  QStringLiteral("VIEW"));
    const QCommandLineOption frameOption(QStringLiteral("frame"), QStringLiteral("The window's frame."),
                                         QStringLiteral("X,Y,WIDTH,HEIGHT"));
    parser.addOption(view);
    parser.addOption(frameOption);
    parser.process(app);

    QRect frame;
    if (!kViews.contains(parser.value(view)) || !parseFrame(parser.value(frameOption), frame)) {
        std::fputs("usage: bench_shell_floor --view signin|busy|plain --frame X,Y,WIDTH,HEIGHT\n", stderr);
        return 2;
    }

    QQmlApplicationEngine engine;
    // The window opens at its final frame, so its first frame is already the one that counts.
    engine.setInitialProperties({{QStringLiteral("view"), parser.value(view)},
                                 {QStringLiteral("x"), frame.x()},
                                 {QStringLiteral("y"), frame.y()},
                                 {QStringLiteral("width"), frame.width()},
                                 {QStringLiteral("height"), frame.height()}});
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/ShellFloor/Floor.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}
