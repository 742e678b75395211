/*
 * Turns an INI file and a few environment variables into a Settings value, or into the first
 * SettingsError met. resolvePath picks the file; load reads its keys through Reader, checks their
 * forms and stops at the first failure. Errors travel as return values, which take unpacks, and
 * message() words them for the user. Optional keys left out of the file keep the defaults of
 * Settings.
 */
#include "Settings.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>

#include <optional>

#include <sys/stat.h>

namespace larkboard {
namespace {

// Stands in SettingsError::file when a variable, not the file, is at fault; message() tests for it
// to choose its wording.
const QString kEnvironment = QStringLiteral("environment");

// match() finds a pattern anywhere in the text, so each pattern carries ^ and $ to cover the whole
// value. The expected text is shown to the user and must change together with the pattern.
struct KeyRule
{
    const char *key;
    const char *pattern;
    const char *expected;
};

// The forms the installation's values must have; anything else is refused at start-up rather
// than failing later in a request.
constexpr KeyRule kApiKey{"firebase/apiKey", "^[A-Za-z0-9_-]{39}$", "39 characters: letters, digits, '-' or '_'"};
// The two ends take one character each and the middle 4 to 28, which gives 6 to 30 in all; a
// hyphen at the end is refused.
constexpr KeyRule kProjectId{"firebase/projectId", "^[a-z][a-z0-9-]{4,28}[a-z0-9]$",
                             "a Firebase project identifier: 6 to 30 lowercase letters, digits or hyphens, "
                             "starting with a letter"};
constexpr KeyRule kLarkDocument{"products/larkDocument", "^[A-Za-z0-9]{20}$",
                                "a document identifier of 20 letters or digits"};
constexpr KeyRule kLarkSDocument{"products/larkSDocument", "^[A-Za-z0-9]{20}$",
                                 "a document identifier of 20 letters or digits"};
constexpr KeyRule kAdminPrefix{"access/adminPrefix", "^\\S{5}$", "exactly 5 characters without spaces"};
constexpr KeyRule kSalesToken{"sales/token", "^[A-Za-z0-9_-]{512}$", "512 characters: letters, digits, '-' or '_'"};

const char *const kHostExpected = "a host name or an IP address";
const char *const kPortExpected = "a port number from 1 to 65535";
const char *const kSchemeExpected = "\"http\" or \"https\"";
const char *const kAvatarExpected = "an https:// address of a JPEG picture";
const char *const kRendererExpected = "\"auto\", \"hardware\" or \"software\"";
const char *const kEmulatorExpected = "host:port, for example 127.0.0.1:9099";

// The lookahead caps the whole name at 253 characters, and a label has at most 1 + 61 + 1 = 63,
// with no hyphen at either end. An IPv6 address such as ::1 fails the expression because of its
// colons and is accepted by QHostAddress instead.
bool isHostName(const QString &host)
{
    static const QRegularExpression hostName(QStringLiteral(
        "^(?=.{1,253}$)[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    QHostAddress address;
    return hostName.match(host).hasMatch() || address.setAddress(host);
}

bool isHostPort(const QString &value)
{
    // The last colon starts the port, since an IPv6 host has colons of its own: "[::1]:9099" gives
    // "[::1]" and 9099, and the brackets go before the host check. An index of -1 means no colon,
    // 0 an empty host.
    const qsizetype colon = value.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = value.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = value.mid(colon + 1).toInt(&ok);
    return ok && port >= 1 && port <= 65535 && isHostName(host);
}

class Reader
{
public:
    Reader(const QString &path, QSettings &ini)
        : m_path(path)
        , m_ini(ini)
    {
    }

    // Gives nullopt when the key is absent and an empty string when it is there without a value;
    // load treats both as not set.
    [[nodiscard]] std::optional<QString> text(const char *key) const
    {
        const QVariant value = m_ini.value(QString::fromLatin1(key));
        if (!value.isValid())
            return std::nullopt;
        // QSettings splits unquoted values at commas; the settings never mean a list.
        if (value.typeId() == QMetaType::QStringList)
            return value.toStringList().join(u',');
        return value.toString().trimmed();
    }

    [[nodiscard]] SettingsError missing(const char *key, const char *expected) const
    {
        return {m_path, QString::fromLatin1(key), QStringLiteral("is missing"), QString::fromUtf8(expected)};
    }

    [[nodiscard]] SettingsError malformed(const char *key, const char *expected) const
    {
        return {m_path, QString::fromLatin1(key), QStringLiteral("is malformed"), QString::fromUtf8(expected)};
    }

    // A required key matching its rule; the error leaves the value out, since some are secrets.
    [[nodiscard]] std::variant<QString, SettingsError> required(const KeyRule &rule) const
    {
        const std::optional<QString> value = text(rule.key);
        if (!value || value->isEmpty())
            return missing(rule.key, rule.expected);
        if (!QRegularExpression(QString::fromLatin1(rule.pattern)).match(*value).hasMatch())
            return malformed(rule.key, rule.expected);
        return *value;
    }

private:
    QString m_path;
    QSettings &m_ini;
};

// A value goes into the target and true comes back; a failure goes into error and leaves the
// target as it was. The bool lets load chain calls with ||, so the first failure ends the chain
// with error set.
template<typename T>
bool take(std::variant<T, SettingsError> result, T &into, std::optional<SettingsError> &error)
{
    if (auto *failure = std::get_if<SettingsError>(&result)) {
        error = *failure;
        return false;
    }
    into = std::get<T>(std::move(result));
    return true;
}

// Tests the read bits of group and others: mode 0640 leaves 040 and counts as readable, 0600
// leaves nothing. stat follows a symbolic link, so the mode is that of the file it points to.
bool readableByOthers(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

} // namespace

QString SettingsError::message() const
{
    // All texts go into one arg() call, which fills the places in a single pass; chained calls
    // could also replace a %1 that happens to be part of a path.
    if (file == kEnvironment)
        return QStringLiteral("larkboard: environment variable %1 %2; expected %3").arg(key, problem, expected);
    if (key.isEmpty())
        return QStringLiteral("larkboard: settings file \"%1\" %2; expected %3").arg(file, problem, expected);
    return QStringLiteral("larkboard: settings file \"%1\": key \"%2\" %3; expected %4")
        .arg(file, key, problem, expected);
}

// An empty XDG_CONFIG_HOME counts as unset: with HOME=/home/u the result is then
// /home/u/.config/larkboard/larkboard.conf.
QString Settings::defaultPath(const QProcessEnvironment &env)
{
    QString base = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (base.isEmpty())
        base = env.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
    return base + QStringLiteral("/larkboard/larkboard.conf");
}

QString Settings::resolvePath(const QString &commandLinePath, const QProcessEnvironment &env)
{
    if (!commandLinePath.isEmpty())
        return commandLinePath;
    const QString fromEnv = env.value(QStringLiteral("LARKBOARD_CONFIG"));
    return fromEnv.isEmpty() ? defaultPath(env) : fromEnv;
}

// A Settings that comes back has passed every check below; a half-filled one is dropped with the
// early return.
std::variant<Settings, SettingsError> Settings::load(const QString &path, const QProcessEnvironment &env)
{
    const QFileInfo info(path);
    if (!info.exists())
        return SettingsError{path,
                             {},
                             QStringLiteral("does not exist"),
                             QStringLiteral("an INI file with the keys firebase/apiKey, firebase/projectId, "
                                            "products/larkDocument, products/larkSDocument, sales/host, "
                                            "sales/token and ui/avatarUrl (see README.md)")};
    if (!info.isFile() || !info.isReadable())
        return SettingsError{path, {}, QStringLiteral("cannot be read"), QStringLiteral("a readable INI file")};

    // QSettings takes a file that does not exist for an empty one and reports no error, hence the
    // tests on the path before this.
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return SettingsError{path,
                             {},
                             QStringLiteral("is not a valid INI file"),
                             QStringLiteral("[section] headers and key=value lines")};

    const Reader reader(path, ini);
    Settings settings;
    settings.filePath = path;
    std::optional<SettingsError> error;

    if (!take(reader.required(kApiKey), settings.apiKey, error)
        || !take(reader.required(kProjectId), settings.projectId, error)
        || !take(reader.required(kLarkDocument), settings.larkDocument, error)
        || !take(reader.required(kLarkSDocument), settings.larkSDocument, error))
        return *error;

    // Optional, so text() is asked first: required() would report an absent or blank key as
    // missing.
    if (const auto prefix = reader.text(kAdminPrefix.key); prefix && !prefix->isEmpty()) {
        if (!take(reader.required(kAdminPrefix), settings.adminPrefix, error))
            return *error;
    }

    const auto host = reader.text("sales/host");
    if (!host || host->isEmpty())
        return reader.missing("sales/host", kHostExpected);
    if (!isHostName(*host))
        return reader.malformed("sales/host", kHostExpected);
    settings.salesHost = *host;

    if (const auto port = reader.text("sales/port"); port && !port->isEmpty()) {
        bool ok = false;
        // toInt gives 0 and clears ok for text such as "80a"; the range test refuses 0 and 70000,
        // which do parse.
        settings.salesPort = port->toInt(&ok);
        if (!ok || settings.salesPort < 1 || settings.salesPort > 65535)
            return reader.malformed("sales/port", kPortExpected);
    }
    if (const auto scheme = reader.text("sales/scheme"); scheme && !scheme->isEmpty()) {
        if (*scheme != u"http" && *scheme != u"https")
            return reader.malformed("sales/scheme", kSchemeExpected);
        settings.salesScheme = *scheme;
    }

    // The environment's token wins, so an installation can keep it out of the file altogether.
    const QString envToken = env.value(QStringLiteral("LARKBOARD_SALES_TOKEN"));
    // A malformed variable is an error of its own; it does not fall back to the file's token.
    if (!envToken.isEmpty()) {
        if (!QRegularExpression(QString::fromLatin1(kSalesToken.pattern)).match(envToken).hasMatch())
            return SettingsError{kEnvironment, QStringLiteral("LARKBOARD_SALES_TOKEN"), QStringLiteral("is malformed"),
                                 QString::fromUtf8(kSalesToken.expected)};
        settings.salesToken = envToken;
    } else {
        if (!take(reader.required(kSalesToken), settings.salesToken, error))
            return *error;
        // A secret in a file others can read is a leak waiting to happen: refuse to run with it.
        if (readableByOthers(path))
            return SettingsError{path, QString::fromLatin1(kSalesToken.key),
                                 QStringLiteral("is a secret but the file can be read by other users"),
                                 QStringLiteral("a file only its owner can read (chmod 600 \"%1\")").arg(path)};
    }

    const auto avatar = reader.text("ui/avatarUrl");
    if (!avatar || avatar->isEmpty())
        return reader.missing("ui/avatarUrl", kAvatarExpected);
    settings.avatarUrl = QUrl(*avatar, QUrl::StrictMode);
    if (!settings.avatarUrl.isValid() || settings.avatarUrl.scheme() != u"https" || settings.avatarUrl.host().isEmpty())
        return reader.malformed("ui/avatarUrl", kAvatarExpected);

    if (const auto renderer = reader.text("ui/renderer"); renderer && !renderer->isEmpty()) {
        if (*renderer == u"auto")
            settings.renderer = RendererPreference::Auto;
        else if (*renderer == u"hardware")
            settings.renderer = RendererPreference::Hardware;
        else if (*renderer == u"software")
            settings.renderer = RendererPreference::Software;
        else
            return reader.malformed("ui/renderer", kRendererExpected);
    }

    // Each variable is paired with a pointer to the member it fills, so both go through the same
    // check. An unset or empty one leaves its member empty.
    for (const auto &[variable, target] :
         {std::pair{QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), &settings.authEmulatorHost},
          std::pair{QStringLiteral("FIRESTORE_EMULATOR_HOST"), &settings.firestoreEmulatorHost}}) {
        const QString value = env.value(variable);
        if (value.isEmpty())
            continue;
        if (!isHostPort(value))
            return SettingsError{kEnvironment, variable, QStringLiteral("is malformed"),
                                 QString::fromUtf8(kEmulatorExpected)};
        *target = value;
    }
    return settings;
}

} // namespace larkboard
