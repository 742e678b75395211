#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <variant>

namespace larkboard {

/// Which Qt Quick renderer the operator asked for (`ui/renderer`).
enum class RendererPreference { Auto, Hardware, Software };

/// What is wrong with the settings: which file (or "environment"), which key, and the form expected.
struct SettingsError
{
    QString file;
    QString key;
    QString problem;
    QString expected;

    /// One line for the user: names the file, the key and the expected form, never the value.
    [[nodiscard]] QString message() const;
};

/// The settings of the installation, read from an INI file and the emulator variables.
struct Settings
{
    QString filePath;
    QString apiKey;
    QString projectId;
    QString larkDocument;
    QString larkSDocument;
    QString adminPrefix = QStringLiteral("chief");
    QString salesHost;
    int salesPort = 8080;
    QString salesScheme = QStringLiteral("http");
    QString salesToken;
    QUrl avatarUrl;
    RendererPreference renderer = RendererPreference::Auto;
    /// host:port of the Firebase emulators when their variables are set; empty otherwise.
    QString authEmulatorHost;
    QString firestoreEmulatorHost;

    /// ${XDG_CONFIG_HOME:-$HOME/.config}/larkboard/larkboard.conf
    [[nodiscard]] static QString defaultPath(const QProcessEnvironment &env);

    /// The settings path for this run: the command line's --config, else LARKBOARD_CONFIG, else
    /// the default path.
    [[nodiscard]] static QString resolvePath(const QString &commandLinePath, const QProcessEnvironment &env);

    /// Reads and checks every key; the first problem found is returned as the error.
    [[nodiscard]] static std::variant<Settings, SettingsError> load(const QString &path,
                                                                    const QProcessEnvironment &env);
};

} // namespace larkboard
