/*
 * Runs the windows that stand in for the program when it cannot start or the user asks for its
 * settings. Each run binds a SetupSession to a fresh QML engine and spins the application's event
 * loop until the session emits finished(). The settings window repeats this until the saved file
 * loads or the user quits, while the store window runs once and can only be quit. A
 * QGuiApplication must already exist.
 */
#include "FirstRun.h"

#include "SettingsForm.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include <cstdio>

namespace larkboard {
namespace {

// One run of the window; true when the user saved.
bool showSetupWindow(SetupSession &session)
{
    // The window's end is the session's, not the last window's: a quit posted by a closing window
    // would otherwise end the program's own event loop later on.
    const bool quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(&session)}});
        // Queued, because an exit requested while the QML is still loading would find no loop to
        // end; this way it is delivered once exec() runs.
        QObject::connect(
            &session, &SetupSession::finished, &engine, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        engine.load(QUrl(QStringLiteral("qrc:/Larkboard/qml/screens/SetupWindow.qml")));
        // A failed load leaves no root object and nothing the user could close, so the loop is
        // skipped and the run counts as not saved.
        if (!engine.rootObjects().isEmpty())
            QGuiApplication::exec();
    }
    // Restored only after the block has destroyed the engine and its windows, so their closing
    // cannot post a quit either.
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
    return session.saved();
}

} // namespace

SetupSession::SetupSession(QString page, QString filePath, QStringList problems, SettingsForm *form, QObject *parent)
    : QObject(parent)
    , m_page(std::move(page))
    , m_filePath(std::move(filePath))
    , m_problems(std::move(problems))
    , m_form(form)
{
}

void SetupSession::openForm()
{
    if (!m_form || m_page == u"form")
        return;
    m_page = QStringLiteral("form");
    emit pageChanged();
}

void SetupSession::saveAndStart()
{
    // A failed save keeps the window open with the session unfinished, so the user can correct the
    // form and try again.
    if (m_done || !m_form || !m_form->save())
        return;
    m_saved = true;
    finish();
}

void SetupSession::quit()
{
    finish();
}

void SetupSession::finish()
{
    // Once only: a second exit request would end the program's own event loop later on.
    if (m_done)
        return;
    m_done = true;
    emit finished();
}

bool hasDisplay(const QProcessEnvironment &env)
{
    const bool display
        = !env.value(QStringLiteral("DISPLAY")).isEmpty() || !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    return display && !env.value(QStringLiteral("QT_QPA_PLATFORM")).startsWith(QStringLiteral("offscreen"));
}

std::optional<Settings> runSettingsWindow(const QString &path, const QProcessEnvironment &env, bool askedForForm)
{
    bool formFirst = askedForForm;
    while (true) {
        QStringList messages;
        for (const SettingsError &problem : Settings::problems(path, env))
            messages.append(problem.localized());
        // Declared before the session, which holds a bare pointer to it, so the form is destroyed
        // last. Both are rebuilt on each pass.
        SettingsForm form(path, env);
        SetupSession session(formFirst ? QStringLiteral("form") : QStringLiteral("settings"), path, messages, &form);
        if (!showSetupWindow(session))
            return std::nullopt;
        auto loaded = Settings::load(path, env);
        if (auto *settings = std::get_if<Settings>(&loaded))
            return std::move(*settings);
        // Saved, yet still refused (the environment's values): say so, as start-up does.
        std::fputs(qPrintable(std::get<SettingsError>(loaded).message() + u'\n'), stderr);
        formFirst = false;
    }
}

RendererPreference preferredRenderer(const std::variant<Settings, SettingsError> &loaded, const QString &path)
{
    if (const auto *settings = std::get_if<Settings>(&loaded))
        return settings->renderer;
    // Refused settings may still name a renderer, so the raw text is read. The match is exact:
    // "software" counts, "Software" gives Auto.
    const QString text = readSettingsTexts(path).value(QStringLiteral("ui/renderer"));
    if (text == u"hardware")
        return RendererPreference::Hardware;
    if (text == u"software")
        return RendererPreference::Software;
    return RendererPreference::Auto;
}

void runStoreProblemWindow(const QString &storePath, const QString &error)
{
    // Without a form, openForm() and saveAndStart() return at once, which leaves quit() as the way
    // out.
    SetupSession session(QStringLiteral("store"), storePath, {error}, nullptr);
    (void)showSetupWindow(session);
}

} // namespace larkboard
