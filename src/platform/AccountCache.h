#pragma once

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace larkboard {

/// Small files that this machine keeps per account, in ${XDG_CACHE_HOME:-~/.cache}/larkboard: what
/// an account has already been told, say. A file is named after its kind and a digest of the
/// Firebase project and user id, and holds them too, with a format version: a file that does not
/// name the same account and format is not the account's, and is treated as absent. Files are the
/// owner's only (folder 0700, file 0600) and written atomically.
class AccountCache
{
public:
    struct Account
    {
        QString project;
        QString userId;
    };

    explicit AccountCache(QString folder);

    /// ${XDG_CACHE_HOME:-$HOME/.cache}/larkboard
    [[nodiscard]] static QString defaultFolder(const QProcessEnvironment &env);

    [[nodiscard]] QString filePath(const QString &kind, const Account &account) const;
    /// The content written under `kind` for the account, or nothing when there is no such file or
    /// it is damaged, of another format or another account's.
    [[nodiscard]] std::optional<QJsonObject> read(const QString &kind, const Account &account, int format) const;
    /// Returns an error text.
    std::optional<QString> write(const QString &kind, const Account &account, int format,
                                 const QJsonObject &content) const;
    void remove(const QString &kind, const Account &account) const;

    /// The account and content of the first file of `kind` in `project` and `format` whose
    /// content `matches`: for a start that knows something about an account (its e-mail
    /// address) but not its user id.
    [[nodiscard]] std::optional<std::pair<Account, QJsonObject>> find(
        const QString &kind, const QString &project, int format,
        const std::function<bool(const QJsonObject &content)> &matches) const;
    /// Deletes every file of `kind`, whatever it holds, except the one of `keep`.
    void removeAll(const QString &kind, const std::optional<Account> &keep = std::nullopt) const;

private:
    QString m_folder;
};

} // namespace larkboard
