/*
 * Turns an INI file and a few environment variables into checked settings, driven by one table of
 * key rules. Each rule pairs the description of a key with a predicate, and the table's order is
 * also the order of the checks and of the key list. Loading first turns away a file that cannot be
 * used, then reads the raw texts and collects the problems, and fills in values and defaults only
 * when none was found. Errors carry fixed English problem texts, which the Vietnamese messages
 * compare against to pick their wording.
 */
#include "Settings.h"

#include "platform/NetworkProxy.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>

#include <functional>

#include <sys/stat.h>

namespace larkboard {
namespace {

// Takes the place of the file path in a SettingsError about a variable; message(), localized() and
// problems() branch on it.
const QString kEnvironment = QStringLiteral("environment");
const QString kTokenKey = QStringLiteral("sales/token");
const QString kScreenKey = QStringLiteral("ui/screen");
const QString kTokenVariable = QStringLiteral("LARKBOARD_SALES_TOKEN");
// These two texts are compared as well as shown: they select the Vietnamese sentence and filter
// the first-run list, so new checks should reuse the constants.
const QString kMissing = QStringLiteral("is missing");
const QString kMalformed = QStringLiteral("is malformed");
const char *const kEmulatorExpected = "host:port, for example 127.0.0.1:9099";

bool isHostName(const QString &host)
{
    // Dot-separated labels of 1 to 63 characters that neither start nor end with a hyphen; the
    // lookahead caps the whole name at 253. A text that fails this may still be an address such as
    // ::1, which QHostAddress parses.
    static const QRegularExpression hostName(QStringLiteral(
        "^(?=.{1,253}$)[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    QHostAddress address;
    return hostName.match(host).hasMatch() || address.setAddress(host);
}

bool isHostPort(const QString &value)
{
    // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:9099"
    // splits into "[::1]" and 9099, and the host becomes "::1" once its brackets are off.
    const qsizetype colon = value.lastIndexOf(u':');
    // Covers both a text without a colon (-1) and one with nothing before it (0).
    if (colon <= 0)
        return false;
    QString host = value.left(colon);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = value.mid(colon + 1).toInt(&ok);
    return ok && port >= 1 && port <= 65535 && isHostName(host);
}

std::function<bool(const QString &)> matches(const char *pattern)
{
    // The closure owns the expression, so the pattern is set up once per rule. match() searches
    // anywhere in the text, so a pattern must bring its own ^ and $ to cover the whole value.
    return [expression = QRegularExpression(QString::fromLatin1(pattern))](const QString &value) {
        return expression.match(value).hasMatch();
    };
}

bool isPort(const QString &value)
{
    bool ok = false;
    // toInt fails on an empty text or trailing letters, so "80a" is stopped by ok, and "0" or
    // "70000" by the range. load() relies on this when it converts the port without a check of its
    // own.
    const int port = value.toInt(&ok);
    return ok && port >= 1 && port <= 65535;
}

bool isAvatarUrl(const QString &value)
{
    // Strict mode makes a malformed address invalid instead of repairing it. load() parses in the
    // same mode, so it gets the address that was judged here. Whether a JPEG is really there is
    // not looked at.
    const QUrl url(value, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// The forms the installation's values must have; anything else is refused at start-up rather
// than failing later in a request. The form of the settings window checks with the same rules.
struct KeyRule
{
    SettingsKey key;
    // Gets trimmed, non-empty text from checkSettingsValue(), but the environment's token exactly
    // as it is set from problemsOf(), so spaces around that token make it malformed.
    std::function<bool(const QString &)> accepts;
};

const QList<KeyRule> &keyRules()
{
    // Built on first use and kept for the run, so the pointers from ruleFor() stay valid. The
    // order of entries decides which problem load() returns first. A new key also needs a text in
    // expectedInVietnamese() and an assignment in load().
    static const QList<KeyRule> rules = [] {
        const auto choice = [](const QStringList &values) {
            // The list is captured by value because the predicate outlives the locals it is built
            // from. The comparison is case sensitive: "HTTP" is refused.
            return [values](const QString &value) { return values.contains(value); };
        };
        // Each of these lists serves as both the choices of a rule and the values its predicate
        // accepts, so the two cannot drift apart.
        const QStringList schemes{QStringLiteral("http"), QStringLiteral("https")};
        const QStringList renderers{QStringLiteral("auto"), QStringLiteral("hardware"), QStringLiteral("software")};
        const QStringList booleans{QStringLiteral("true"), QStringLiteral("false")};
        // The fields go by position: name, default, expected form, required, secret, choices.
        // Swapping the two booleans would still compile. In the project pattern the first and last
        // characters are matched apart from the {4,28} between them, which gives 6 to 30 in all
        // and also refuses a final hyphen.
        return QList<KeyRule>{
            {{QStringLiteral("firebase/apiKey"),
              {},
              QStringLiteral("39 characters: letters, digits, '-' or '_'"),
              true,
              true,
              {}},
             matches("^[A-Za-z0-9_-]{39}$")},
            {{QStringLiteral("firebase/projectId"),
              {},
              QStringLiteral("a Firebase project identifier: 6 to 30 lowercase letters, digits or hyphens, "
                             "starting with a letter"),
              true,
              false,
              {}},
             matches("^[a-z][a-z0-9-]{4,28}[a-z0-9]$")},
            {{QStringLiteral("products/larkDocument"),
              {},
              QStringLiteral("a document identifier of 20 letters or digits"),
              true,
              false,
              {}},
             matches("^[A-Za-z0-9]{20}$")},
            {{QStringLiteral("products/larkSDocument"),
              {},
              QStringLiteral("a document identifier of 20 letters or digits"),
              true,
              false,
              {}},
             matches("^[A-Za-z0-9]{20}$")},
            {{QStringLiteral("access/adminPrefix"),
              QStringLiteral("chief"),
              QStringLiteral("exactly 5 characters without spaces"),
              false,
              false,
              {}},
             matches("^\\S{5}$")},
            {{QStringLiteral("sales/host"), {}, QStringLiteral("a host name or an IP address"), true, false, {}},
             isHostName},
            {{QStringLiteral("sales/port"),
              QStringLiteral("8080"),
              QStringLiteral("a port number from 1 to 65535"),
              false,
              false,
              {}},
             isPort},
            {{QStringLiteral("sales/scheme"), QStringLiteral("http"), QStringLiteral("\"http\" or \"https\""), false,
              false, schemes},
             choice(schemes)},
            {{kTokenKey, {}, QStringLiteral("512 characters: letters, digits, '-' or '_'"), true, true, {}},
             matches("^[A-Za-z0-9_-]{512}$")},
            {{QStringLiteral("ui/avatarUrl"),
              {},
              QStringLiteral("an https:// address of a JPEG picture"),
              true,
              false,
              {}},
             isAvatarUrl},
            {{QStringLiteral("ui/renderer"), QStringLiteral("auto"),
              QStringLiteral("\"auto\", \"hardware\" or \"software\""), false, false, renderers},
             choice(renderers)},
            // The screens present are known only once the toolkit runs: the form offers them, the
            // file may name one that is not connected now (the primary screen is taken then).
            {{kScreenKey,
              QStringLiteral("primary"),
              QStringLiteral("\"primary\" or a screen's output name such as HDMI-1"),
              false,
              false,
              {}},
             matches("^[A-Za-z0-9._-]{1,64}$")},
            {{QStringLiteral("network/proxy"),
              QStringLiteral("system"),
              QStringLiteral("\"system\", \"none\" or an HTTP proxy as http://host:port"),
              false,
              false,
              {}},
             [](const QString &value) { return ProxySetting::parse(value).has_value(); }},
            {{QStringLiteral("notify/targetReached"), QStringLiteral("true"), QStringLiteral("\"true\" or \"false\""),
              false, false, booleans},
             choice(booleans)},
            {{QStringLiteral("notify/connection"), QStringLiteral("true"), QStringLiteral("\"true\" or \"false\""),
              false, false, booleans},
             choice(booleans)},
            {{QStringLiteral("cache/lastFigures"), QStringLiteral("true"), QStringLiteral("\"true\" or \"false\""),
              false, false, booleans},
             choice(booleans)},
        };
    }();
    return rules;
}

const KeyRule *ruleFor(const QString &key)
{
    for (const KeyRule &rule : keyRules()) {
        if (rule.key.key == key)
            return &rule;
    }
    // Callers take this as "no rule": nothing to check, and no default to offer.
    return nullptr;
}

QString tokenFromEnvironment(const QProcessEnvironment &env)
{
    // Empty both when the variable is unset and when it is set to nothing; either way the file's
    // token stays in force.
    return env.value(kTokenVariable);
}

std::optional<QString> iniText(const QSettings &ini, const QString &key)
{
    // An absent key gives nullopt and a key with nothing after the equals sign an empty text; the
    // later checks treat the two alike.
    const QVariant value = ini.value(key);
    if (!value.isValid())
        return std::nullopt;
    // QSettings splits unquoted values at commas; the settings never mean a list.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString().trimmed();
}

bool readableByOthers(const QString &path)
{
    // The struct keyword is needed because stat also names the function; the braces zero the
    // variable and do not define a type.
    struct stat info
    {
    };
    // stat follows symbolic links, so the mode of the target counts. If it fails, no exposure is
    // reported.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    // Either bit is enough: modes 0640 and 0644 are reported, 0600 is not.
    return (info.st_mode & (S_IRGRP | S_IROTH)) != 0;
}

// A file that cannot be used at all: it does not exist, cannot be read or is no INI file.
std::optional<SettingsError> unusableFile(const QString &path)
{
    // The errors built here leave the key empty, which marks them as being about the whole file,
    // and localized() recognises their problem texts literally, so a changed wording has to change
    // there too.
    const QFileInfo info(path);
    if (!info.exists())
        return SettingsError{path,
                             {},
                             QStringLiteral("does not exist"),
                             QStringLiteral("an INI file with the keys firebase/apiKey, firebase/projectId, "
                                            "products/larkDocument, products/larkSDocument, sales/host, "
                                            "sales/token and ui/avatarUrl (see README.md)")};
    // A directory also ends up here, because it exists but is not a file.
    if (!info.isFile() || !info.isReadable())
        return SettingsError{path, {}, QStringLiteral("cannot be read"), QStringLiteral("a readable INI file")};
    // QSettings reports a parse failure only through its status; without this test a broken file
    // would look like one with keys missing.
    const QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        return SettingsError{path,
                             {},
                             QStringLiteral("is not a valid INI file"),
                             QStringLiteral("[section] headers and key=value lines")};
    return std::nullopt;
}

// Every problem, in the order of the keys; with the texts a missing file would have (none), so
// that the settings window can list every key a first run has to fill.
QList<SettingsError> problemsOf(const QString &path, const QHash<QString, QString> &texts,
                                const QProcessEnvironment &env)
{
    QList<SettingsError> found;
    for (const KeyRule &rule : keyRules()) {
        const QString &key = rule.key.key;
        if (key == kTokenKey) {
            // The environment's token wins, so an installation can keep it out of the file altogether.
            const QString envToken = tokenFromEnvironment(env);
            // A token in the environment is judged alone: even when it is malformed, the file's
            // token and the file's mode are not examined.
            if (!envToken.isEmpty()) {
                if (!rule.accepts(envToken))
                    found.append({kEnvironment, kTokenVariable, kMalformed, rule.key.expected});
                continue;
            }
        }
        // An absent key reads as an empty text, which is a problem only for a required key. The
        // continue below means that the permission check sees only a token that is present and
        // well formed.
        if (const auto problem = checkSettingsValue(key, texts.value(key), env)) {
            found.append({path, key, problem->problem, problem->expected});
            continue;
        }
        // A secret in a file others can read is a leak waiting to happen: refuse to run with it.
        if (key == kTokenKey && readableByOthers(path))
            found.append({path, key, QStringLiteral("is a secret but the file can be read by other users"),
                          QStringLiteral("a file only its owner can read (chmod 600 \"%1\")").arg(path)});
    }
    // These variables have no key in the file and so no rule in the table; they are checked after
    // the keys, and an unset or empty one means no emulator.
    for (const QString &variable :
         {QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), QStringLiteral("FIRESTORE_EMULATOR_HOST")}) {
        const QString value = env.value(variable);
        if (!value.isEmpty() && !isHostPort(value))
            found.append({kEnvironment, variable, kMalformed, QString::fromUtf8(kEmulatorExpected)});
    }
    return found;
}

} // namespace

const QList<SettingsKey> &settingsKeys()
{
    // Copied once from the rule table, so the returned reference stays valid for the run and the
    // order matches the checks.
    static const QList<SettingsKey> keys = [] {
        QList<SettingsKey> list;
        for (const KeyRule &rule : keyRules())
            list.append(rule.key);
        return list;
    }();
    return keys;
}

std::optional<ValueProblem> checkSettingsValue(const QString &key, const QString &value, const QProcessEnvironment &env)
{
    // A key outside the table is accepted whatever its value.
    const KeyRule *rule = ruleFor(key);
    if (!rule)
        return std::nullopt;
    // Trimming comes before the empty test, so a value of spaces alone counts as missing.
    const QString text = value.trimmed();
    if (text.isEmpty()) {
        // Only the presence of the environment's token matters here; its form is checked in
        // problemsOf().
        const bool fromEnvironment = key == kTokenKey && !tokenFromEnvironment(env).isEmpty();
        if (rule->key.required && !fromEnvironment)
            return ValueProblem{kMissing, rule->key.expected};
        // An empty optional key is no problem, because load() puts the default in its place.
        return std::nullopt;
    }
    if (!rule->accepts(text))
        return ValueProblem{kMalformed, rule->key.expected};
    return std::nullopt;
}

QHash<QString, QString> readSettingsTexts(const QString &path)
{
    QHash<QString, QString> texts;
    // A missing path or a directory gives an empty hash, in which every key counts as absent.
    if (!QFileInfo(path).isFile())
        return texts;
    const QSettings ini(path, QSettings::IniFormat);
    // The loop runs over the table and not over the file, so keys the program does not know are
    // passed over without a message.
    for (const KeyRule &rule : keyRules()) {
        if (const auto text = iniText(ini, rule.key.key))
            texts.insert(rule.key.key, *text);
    }
    return texts;
}

namespace {

// What each key must hold, in the windows' language.
QString expectedInVietnamese(const QString &key)
{
    // Holds variable names beside file keys, because an environment problem carries the variable's
    // name in its key field. A name not listed here gives an empty text, and the sentence built
    // around it then lacks its ending.
    static const QHash<QString, QString> texts{
        {QStringLiteral("firebase/apiKey"), QStringLiteral("39 ký tự gồm chữ, số, '-' hoặc '_'")},
        {QStringLiteral("firebase/projectId"),
         QStringLiteral("mã dự án Firebase: 6 đến 30 chữ thường, số hoặc '-', bắt đầu bằng chữ")},
        {QStringLiteral("products/larkDocument"), QStringLiteral("mã tài liệu gồm 20 chữ hoặc số")},
        {QStringLiteral("products/larkSDocument"), QStringLiteral("mã tài liệu gồm 20 chữ hoặc số")},
        {QStringLiteral("access/adminPrefix"), QStringLiteral("đúng 5 ký tự, không có dấu cách")},
        {QStringLiteral("sales/host"), QStringLiteral("tên máy chủ hoặc địa chỉ IP")},
        {QStringLiteral("sales/port"), QStringLiteral("số cổng từ 1 đến 65535")},
        {QStringLiteral("sales/scheme"), QStringLiteral("\"http\" hoặc \"https\"")},
        {kTokenKey, QStringLiteral("512 ký tự gồm chữ, số, '-' hoặc '_'")},
        {kTokenVariable, QStringLiteral("512 ký tự gồm chữ, số, '-' hoặc '_'")},
        {QStringLiteral("ui/avatarUrl"), QStringLiteral("địa chỉ https:// của một ảnh JPEG")},
        {QStringLiteral("ui/renderer"), QStringLiteral("\"auto\", \"hardware\" hoặc \"software\"")},
        {QStringLiteral("network/proxy"),
         QStringLiteral("\"system\", \"none\" hoặc một proxy HTTP dạng http://host:port")},
        {kScreenKey, QStringLiteral("\"primary\" hoặc tên cổng của một màn hình, ví dụ HDMI-1")},
        {QStringLiteral("notify/targetReached"), QStringLiteral("\"true\" hoặc \"false\"")},
        {QStringLiteral("notify/connection"), QStringLiteral("\"true\" hoặc \"false\"")},
        {QStringLiteral("cache/lastFigures"), QStringLiteral("\"true\" hoặc \"false\"")},
        {QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), QStringLiteral("host:port, ví dụ 127.0.0.1:9099")},
        {QStringLiteral("FIRESTORE_EMULATOR_HOST"), QStringLiteral("host:port, ví dụ 127.0.0.1:8181")},
    };
    return texts.value(key);
}

} // namespace

QString localizedExpectation(const QString &key)
{
    return QStringLiteral("Cần ") + expectedInVietnamese(key);
}

QString localizedValueProblem(const QString &key, const QString &problem)
{
    const QString expected = expectedInVietnamese(key);
    // Any problem other than kMissing is worded as a wrong form, so a new kind of problem needs
    // its own branch here or in localized().
    if (problem == kMissing)
        return QStringLiteral("Thiếu khóa %1: cần %2").arg(key, expected);
    return QStringLiteral("Khóa %1 sai dạng: cần %2").arg(key, expected);
}

QString SettingsError::localized() const
{
    // This comes first because environment problems also have a key and kMalformed; further down
    // they would be worded as a key of the file.
    if (file == kEnvironment)
        return QStringLiteral("Biến môi trường %1 sai dạng: cần %2").arg(key, expectedInVietnamese(key));
    if (key.isEmpty()) {
        // This text and the next must equal those set in unusableFile(); one that matches neither
        // falls through to the message about an invalid INI file.
        if (problem == u"does not exist")
            return QStringLiteral("Chưa có tệp thiết lập: cần một tệp INI với các khóa firebase/apiKey, "
                                  "firebase/projectId, products/larkDocument, products/larkSDocument, sales/host, "
                                  "sales/token và ui/avatarUrl (xem README.md)");
        if (problem == u"cannot be read")
            return QStringLiteral("Không đọc được tệp thiết lập: cần một tệp INI đọc được");
        return QStringLiteral("Tệp thiết lập không phải tệp INI hợp lệ: cần các dòng [mục] và khóa=giá trị");
    }
    if (problem == kMissing || problem == kMalformed)
        return localizedValueProblem(key, problem);
    // The sales token in a file that others can read.
    return QStringLiteral("Khóa %1 là bí mật nhưng người khác đọc được tệp: chỉ chủ tệp được đọc (chmod 600)").arg(key);
}

QString SettingsError::message() const
{
    if (file == kEnvironment)
        return QStringLiteral("larkboard: environment variable %1 %2; expected %3").arg(key, problem, expected);
    if (key.isEmpty())
        return QStringLiteral("larkboard: settings file \"%1\" %2; expected %3").arg(file, problem, expected);
    // Passing all texts to one arg() call fills the places in a single pass, so a "%1" inside a
    // path is not taken for a placeholder.
    return QStringLiteral("larkboard: settings file \"%1\": key \"%2\" %3; expected %4")
        .arg(file, key, problem, expected);
}

QString Settings::defaultPath(const QProcessEnvironment &env)
{
    QString base = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    // An empty XDG_CONFIG_HOME counts as unset. With HOME=/home/user the result is
    // /home/user/.config/larkboard/larkboard.conf.
    if (base.isEmpty())
        base = env.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
    return base + QStringLiteral("/larkboard/larkboard.conf");
}

QString Settings::resolvePath(const QString &commandLinePath, const QProcessEnvironment &env)
{
    // An empty option or variable counts as not given. Existence is not tested, so a mistyped path
    // is reported by load() instead of quietly giving way to the next source.
    if (!commandLinePath.isEmpty())
        return commandLinePath;
    const QString fromEnv = env.value(QStringLiteral("LARKBOARD_CONFIG"));
    return fromEnv.isEmpty() ? defaultPath(env) : fromEnv;
}

QList<SettingsError> Settings::problems(const QString &path, const QProcessEnvironment &env)
{
    if (auto unusable = unusableFile(path)) {
        // A file that is not there yet lacks every required key; say which, for a first run.
        QList<SettingsError> found{*unusable};
        // Only an absent file gets the list of keys; for one that exists but cannot be read or
        // parsed, nothing is known about what it holds.
        if (!QFileInfo::exists(path)) {
            for (const SettingsError &problem : problemsOf(path, {}, env)) {
                // Keeps missing keys and environment problems. Optional keys do not appear, since
                // their defaults apply.
                if (problem.file != kEnvironment && problem.problem != kMissing)
                    continue;
                found.append(problem);
            }
        }
        return found;
    }
    return problemsOf(path, readSettingsTexts(path), env);
}

std::variant<Settings, SettingsError> Settings::load(const QString &path, const QProcessEnvironment &env)
{
    // The same order of checks as in problems(), so the error returned is the first one listed
    // there.
    if (auto unusable = unusableFile(path))
        return *unusable;
    const QHash<QString, QString> texts = readSettingsTexts(path);
    // All keys are checked before any is used, which is why the conversions below need no error
    // handling.
    if (const QList<SettingsError> found = problemsOf(path, texts, env); !found.isEmpty())
        return found.constFirst();

    // Gives the file's text, or the default when the key is absent or empty: without sales/port it
    // returns "8080". A required key has no default, but a missing one has already ended the load,
    // except a token that the environment supplies.
    const auto valueOf = [&texts](const QString &key) {
        QString text = texts.value(key);
        if (!text.isEmpty())
            return text;
        const KeyRule *rule = ruleFor(key);
        return rule ? rule->key.defaultValue : QString();
    };
    Settings settings;
    settings.filePath = path;
    settings.apiKey = valueOf(QStringLiteral("firebase/apiKey"));
    settings.projectId = valueOf(QStringLiteral("firebase/projectId"));
    settings.larkDocument = valueOf(QStringLiteral("products/larkDocument"));
    settings.larkSDocument = valueOf(QStringLiteral("products/larkSDocument"));
    settings.adminPrefix = valueOf(QStringLiteral("access/adminPrefix"));
    settings.salesHost = valueOf(QStringLiteral("sales/host"));
    settings.salesPort = valueOf(QStringLiteral("sales/port")).toInt();
    settings.salesScheme = valueOf(QStringLiteral("sales/scheme"));
    // The same precedence as in problemsOf(), so the token used is the one that was checked.
    const QString envToken = tokenFromEnvironment(env);
    settings.salesToken = envToken.isEmpty() ? valueOf(kTokenKey) : envToken;
    settings.avatarUrl = QUrl(valueOf(QStringLiteral("ui/avatarUrl")), QUrl::StrictMode);
    const QString renderer = valueOf(QStringLiteral("ui/renderer"));
    // The rule admits three words only, so the last branch stands for "auto".
    settings.renderer = renderer == u"hardware" ? RendererPreference::Hardware
        : renderer == u"software"               ? RendererPreference::Software
                                                : RendererPreference::Auto;
    settings.screen = valueOf(kScreenKey);
    settings.proxy = valueOf(QStringLiteral("network/proxy"));
    // The rules for these switches admit only "true" and "false" and default to "true", so each is
    // on unless the file says "false".
    settings.notifyTargetReached = valueOf(QStringLiteral("notify/targetReached")) != u"false";
    settings.notifyConnection = valueOf(QStringLiteral("notify/connection")) != u"false";
    settings.cacheLastFigures = valueOf(QStringLiteral("cache/lastFigures")) != u"false";
    bool delayIsNumber = false;
    const int delayMs = env.value(QStringLiteral("LARKBOARD_NOTIFY_DISCONNECTED_AFTER_MS")).toInt(&delayIsNumber);
    // Unlike the keys, a bad delay is no error: unset, "abc", "0" or "-5" keeps the two minutes,
    // while "1500" gives a second and a half.
    if (delayIsNumber && delayMs > 0)
        settings.disconnectedNoticeDelay = std::chrono::milliseconds(delayMs);
    // Non-empty values have passed isHostPort() by now; empty ones are stored as they are and mean
    // no emulator.
    settings.authEmulatorHost = env.value(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"));
    settings.firestoreEmulatorHost = env.value(QStringLiteral("FIRESTORE_EMULATOR_HOST"));
    return settings;
}

} // namespace larkboard
