#include "AccountCache.h"

#include "KeyValueStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <sys/stat.h>

namespace larkboard {

namespace {

const QString kFormatKey = QStringLiteral("format");
const QString kProjectKey = QStringLiteral("project");
const QString kUserKey = QStringLiteral("user");
const QString kContentKey = QStringLiteral("content");
// Far above anything written here: a larger file is not ours.
constexpr qint64 kMaxFileBytes = 1 << 20;

} // namespace

AccountCache::AccountCache(QString folder)
    : m_folder(std::move(folder))
{
}

QString AccountCache::defaultFolder(const QProcessEnvironment &env)
{
    QString base = env.value(QStringLiteral("XDG_CACHE_HOME"));
    // A relative XDG_CACHE_HOME is not a usable base: ignore it, as other desktop programs do.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = env.value(QStringLiteral("HOME")) + QStringLiteral("/.cache");
    return base + QStringLiteral("/larkboard");
}

QString AccountCache::filePath(const QString &kind, const Account &account) const
{
    const QByteArray digest
        = QCryptographicHash::hash((account.project + u'\n' + account.userId).toUtf8(), QCryptographicHash::Sha256)
              .toHex()
              .left(32);
    return m_folder + u'/' + kind + u'-' + QString::fromLatin1(digest) + QStringLiteral(".json");
}

std::optional<QJsonObject> AccountCache::read(const QString &kind, const Account &account, int format) const
{
    QFile file(filePath(kind, account));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFileBytes));
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(kFormatKey).toInt(-1) != format || object.value(kProjectKey).toString() != account.project
        || object.value(kUserKey).toString() != account.userId || !object.value(kContentKey).isObject())
        return std::nullopt;
    return object.value(kContentKey).toObject();
}

std::optional<QString> AccountCache::write(const QString &kind, const Account &account, int format,
                                           const QJsonObject &content) const
{
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("cannot create the folder \"%1\"").arg(m_folder);
    // The folder may hold what accounts were told: its owner's only.
    ::chmod(QFile::encodeName(m_folder).constData(), 0700);
    const QJsonObject object{
        {kFormatKey, format},
        {kProjectKey, account.project},
        {kUserKey, account.userId},
        {kContentKey, content},
    };
    return writeFileAtomically(filePath(kind, account), QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void AccountCache::remove(const QString &kind, const Account &account) const
{
    QFile::remove(filePath(kind, account));
}

} // namespace larkboard
