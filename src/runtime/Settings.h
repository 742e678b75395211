#pragma once

#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>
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
    /// The same in the windows' language (Vietnamese), without the file, which the windows show
    /// once above their list.
    [[nodiscard]] QString localized() const;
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
    /// The output name of the screen whose right edge the strip takes, or "primary".
    QString screen = QStringLiteral("primary");
    /// How connections find their proxy: "system" (the environment's), "none" or http://host:port.
    QString proxy = QStringLiteral("system");
    /// Desktop notices when a weekly target is reached, and when the figures stop being live.
    bool notifyTargetReached = true;
    bool notifyConnection = true;
    /// Whether the last figures each account received are kept on this machine and shown at the
    /// next start until live ones arrive; off deletes what was kept.
    bool cacheLastFigures = true;
    /// How long the figures stay not live before the connection notice; the environment's
    /// LARKBOARD_NOTIFY_DISCONNECTED_AFTER_MS shortens it for tests.
    std::chrono::milliseconds disconnectedNoticeDelay{std::chrono::minutes(2)};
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

    /// Every problem of the file and the environment, in the order load() meets them; empty when
    /// load() would succeed.
    [[nodiscard]] static QList<SettingsError> problems(const QString &path, const QProcessEnvironment &env);
};

/// One key of the settings file, as the start-up check and the settings form both see it.
struct SettingsKey
{
    QString key;
    /// What the file means when the key is absent or empty; empty for a key without default.
    QString defaultValue;
    /// The form start-up expects, as its messages say it.
    QString expected;
    bool required = false;
    /// Shown masked in the form.
    bool secret = false;
    /// The only values allowed, for a key that is a choice; empty otherwise.
    QStringList choices;
};

/// Why one value is refused: "is missing" or "is malformed", and the form expected.
struct ValueProblem
{
    QString problem;
    QString expected;
};

/// Every key of the settings file, in the order start-up checks them.
[[nodiscard]] const QList<SettingsKey> &settingsKeys();

/// What a key must hold, in the windows' language ("Cần ...").
[[nodiscard]] QString localizedExpectation(const QString &key);

/// A value's problem ("is missing" or "is malformed") in the windows' language, naming the key.
[[nodiscard]] QString localizedValueProblem(const QString &key, const QString &problem);

/// Checks one value (trimmed) of a key as start-up does. A sales token in the environment
/// (LARKBOARD_SALES_TOKEN) makes the file's token optional.
[[nodiscard]] std::optional<ValueProblem> checkSettingsValue(const QString &key, const QString &value,
                                                             const QProcessEnvironment &env);

/// The texts of the known keys an INI file holds, as start-up reads them (trimmed; a value that
/// QSettings splits at commas joined again); a key the file does not hold is absent.
[[nodiscard]] QHash<QString, QString> readSettingsTexts(const QString &path);

} // namespace larkboard
