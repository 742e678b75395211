#pragma once

#include "SettingsForm.h"
#include "runtime/Settings.h"

#include <QObject>
#include <QProcessEnvironment>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace larkboard {

/// What the setup window shows and what the user chose there. The window explains why the
/// program cannot start (settings or store file) and, for the settings, opens the form.
class SetupSession : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the start-up")
    /// "settings": the settings cannot be used; "store": the store file cannot be opened;
    /// "form": the settings form.
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    /// The file the window is about.
    Q_PROPERTY(QString filePath READ filePath CONSTANT)
    /// The messages of standard error, one per problem.
    Q_PROPERTY(QStringList problems READ problems CONSTANT)
    Q_PROPERTY(larkboard::SettingsForm *form READ form CONSTANT)
public:
    SetupSession(QString page, QString filePath, QStringList problems, SettingsForm *form, QObject *parent = nullptr);

    [[nodiscard]] QString page() const { return m_page; }
    [[nodiscard]] QString filePath() const { return m_filePath; }
    [[nodiscard]] QStringList problems() const { return m_problems; }
    [[nodiscard]] SettingsForm *form() const { return m_form; }
    [[nodiscard]] bool saved() const { return m_saved; }

    /// "Thiết lập": from the explanation to the form.
    Q_INVOKABLE void openForm();
    /// "Lưu và khởi động": writes the file and ends the window when that worked.
    Q_INVOKABLE void saveAndStart();
    /// "Thoát" or the window closed: ends the window, nothing written.
    Q_INVOKABLE void quit();

signals:
    void pageChanged();
    void finished();

private:
    void finish();

    QString m_page;
    QString m_filePath;
    QStringList m_problems;
    SettingsForm *m_form;
    bool m_saved = false;
    bool m_done = false;
};

/// Whether windows can be shown: a display in the environment and a platform that is not
/// Qt's offscreen one.
[[nodiscard]] bool hasDisplay(const QProcessEnvironment &env);

/// Runs the settings window on the running QGuiApplication until the user quits (nothing) or
/// saved settings that load (them). It starts on the form when askedForForm, else on the
/// explanation of the settings' problems; after a save that still leaves problems (in the
/// environment) it explains those.
[[nodiscard]] std::optional<Settings> runSettingsWindow(const QString &path, const QProcessEnvironment &env,
                                                        bool askedForForm);

/// The renderer asked for: that of valid settings, else the file's ui/renderer when it names one,
/// else auto; the setup window is drawn by it too, since it is chosen before the first window.
[[nodiscard]] RendererPreference preferredRenderer(const std::variant<Settings, SettingsError> &loaded,
                                                   const QString &path);

/// Shows why the store file cannot be opened until the user quits.
void runStoreProblemWindow(const QString &storePath, const QString &error);

} // namespace larkboard
