#pragma once

#include "platform/AccountCache.h"
#include "platform/firebase/DocumentSnapshot.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace larkboard {

/// The last product documents an account received, kept on this machine so that the next start
/// can show them (marked not live) before the network lets the account sign in. One file per
/// account in the AccountCache, holding the account's e-mail address (a start knows only the
/// remembered address, not the user id) and each document under its collection and id with the
/// server's update time. Writes follow the snapshots at most once a second.
class LastFigures : public QObject
{
    Q_OBJECT

public:
    static inline const QString kKind = QStringLiteral("figures");
    static constexpr int kFormat = 1;
    /// The desktop notices' record of the same account, which goes with it.
    static inline const QString kNoticesKind = QStringLiteral("notices");

    /// Keeps nothing when `enabled` is false, and then deletes what an earlier run kept.
    LastFigures(AccountCache cache, QString project, bool enabled, QObject *parent = nullptr);

    /// The documents kept for the account signed in as `email`, by "collection/documentId";
    /// empty when there is no usable file (none, damaged, another format or project).
    [[nodiscard]] QMap<QString, DocumentSnapshot> load(const QString &email) const;

    /// Keeps `snapshot` as the account's latest document `key`.
    void keep(const AccountCache::Account &account, const QString &email, const QString &key,
              const DocumentSnapshot &snapshot);
    /// Deletes every account's files (figures and notices) except those of `account`.
    void forgetOthers(const AccountCache::Account &account);
    /// Deletes every account's files (figures and notices).
    void forgetAll();

    /// The documents as a file holds them, and back; nothing when anything in it is not as
    /// written here.
    [[nodiscard]] static QJsonObject encode(const QString &email, const QMap<QString, DocumentSnapshot> &documents);
    [[nodiscard]] static std::optional<QMap<QString, DocumentSnapshot>> decode(const QJsonObject &content,
                                                                               const QString &email);

private:
    void write();

    AccountCache m_cache;
    QString m_project;
    bool m_enabled;
    QTimer m_writeSoon;
    std::optional<AccountCache::Account> m_account;
    QString m_email;
    QMap<QString, DocumentSnapshot> m_documents;
};

} // namespace larkboard
