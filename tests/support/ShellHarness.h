#pragma once

// The program's root view with real controllers for the UI tests: services against the emulators
// named by the environment, the program's own start-up, and MyApp in a real window sized like the
// control strip.

#include "LiveContext.h"
#include "QuickItems.h"
#include "app/MainReferences.h"
#include "app/Startup.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

namespace larkboard::test {

/// One run of the root view.
struct Shell
{
    /// A start against `authHost`, with the store file at `storePath` (a private one if empty) and
    /// the per-account files in `cacheFolder` (none kept if empty): what an earlier run left there
    /// decides whether it signs in by itself and shows kept figures.
    explicit Shell(const QString &authHost = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST"),
                   const QString &storePath = {}, const QString &cacheFolder = {})
        : live(storePath)
    {
        const auto error = live.start();
        if (error)
            qFatal("%s", qPrintable(*error));
        live.context->services().settings.authEmulatorHost = authHost;
        live.context->services().cacheFolder = cacheFolder;
        LoginController::loadRememberedCredentials(live.store, live.secrets);
        references = std::make_unique<MainReferences>(*live.context);
        if (const auto failed = runControllerStartup(*references))
            qFatal("start-up: %s", qPrintable(*failed));
        live.windowPlugin.answer(WindowInformation{ScreenGeometry{QRectF(0, 0, 1920, 1080), 1.0}, {}});

        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties(
            {{QStringLiteral("avatarUrl"), QUrl(QStringLiteral("https://avatar.invalid/a.jpg"))}});
        engine.load(QUrl(QStringLiteral("qrc:/Larkboard/qml/MyApp.qml")));
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        if (!window)
            qFatal("MyApp did not load");
        window->resize(266, 1080);
        window->show();
    }

    [[nodiscard]] QString content() const
    {
        QQuickItem *loader = findNamed(window->contentItem(), QStringLiteral("content"));
        auto *item = loader ? loader->property("item").value<QQuickItem *>() : nullptr;
        return item ? item->objectName() : QString();
    }

    QQuickItem *item(const QString &name) const { return findNamed(window->contentItem(), name); }

    void click(const QString &name) const { clickNamed(window, name); }

    LoginController &login() { return references->loginController(); }
    WindowsSizeController &windowController() { return references->_menuController(); }

    LiveContext live;
    std::unique_ptr<MainReferences> references;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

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
