/*
 * Brings the root view up inside the test process and lets tests find, click and read its items by
 * object name. The constructor of Shell prepares services, remembered credentials and controllers
 * before it loads the QML, and a start error or a missing window ends the process. Items are
 * looked up again on each call, so a screen change leaves no stale pointer in the harness.
 */
#pragma once

// The program's root view with real controllers for the UI tests: services against the emulators
// named by the environment, the start-up steps of the program, and MyApp in a real window sized
// like the control strip.

#include "LiveContext.h"
#include "app/MainReferences.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace larkboard::test {

// Depth-first search through the visual tree, starting with the item itself; the first match wins
// and null means none.
inline QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

inline QPoint centreOf(const QQuickItem *item)
{
    // Scene coordinates, as QTest::mouseClick expects them: an unscaled 40 by 20 item at (100, 50)
    // gives (120, 60).
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

inline void saveScreenshot(QQuickWindow *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("LARKBOARD_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(100);
    window->grabWindow().save(folder + u'/' + name);
}

/// One run of the root view.
struct Shell
{
    explicit Shell(const QString &authHost = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST"))
    {
        Settings settings = validTestSettings();
        const auto error = live.start(settings);
        if (error)
            qFatal("%s", qPrintable(*error));
        // Set before the login controller is created below.
        live.context->services().settings.authEmulatorHost = authHost;
        LoginController::loadRememberedCredentials(live.store, live.secrets);
        references = std::make_unique<MainReferences>(*live.context);
        LoginController &login = references->loginController();
        login.onCreateListener();
        references->controlPanelController();
        live.windowPlugin.answer(WindowInformation{ScreenGeometry{QRectF(0, 0, 1920, 1080), 1.0}, {}});

        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("avatarUrl"), QUrl(QStringLiteral("https://avatar.invalid/a.jpg"))}});
        engine.load(QUrl(QStringLiteral("qrc:/Larkboard/qml/MyApp.qml")));
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        if (!window)
            qFatal("MyApp did not load");
        window->resize(266, 1080);
        window->show();
    }

    // Empty both without a loader and while it holds no item, so tests can poll it during a screen
    // change.
    [[nodiscard]] QString content() const
    {
        QQuickItem *loader = findItem(window->contentItem(), QStringLiteral("content"));
        auto *item = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
        return item ? item->objectName() : QString();
    }

    QQuickItem *item(const QString &name) const { return findItem(window->contentItem(), name); }

    void click(const QString &name) const
    {
        QQuickItem *target = item(name);
        // A failure here leaves only this method; the calling test function runs on.
        QVERIFY2(target, qPrintable(name));
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(target));
    }

    LoginController &login() { return references->loginController(); }
    WindowsSizeController &windowController() { return references->_menuController(); }

    LiveContext live;
    // Built from live.context, so it must be destroyed before live; the engine, declared later,
    // goes before both.
    std::unique_ptr<MainReferences> references;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

// Sets the fields directly, without key events, and returns without waiting for the sign-in to
// finish.
inline void signInFromTheView(Shell &shell, const QString &email, const QString &secret)
{
    QQuickItem *user = shell.item(QStringLiteral("userName"));
    QQuickItem *password = shell.item(QStringLiteral("password"));
    QVERIFY(user && password);
    user->setProperty("text", email);
    password->setProperty("text", secret);
    shell.click(QStringLiteral("signIn"));
}

} // namespace larkboard::test
