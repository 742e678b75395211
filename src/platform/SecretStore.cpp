/*
 * Keeps secrets in memory and mirrors them to the desktop's keyring through QtKeychain jobs. load
 * and storeAndWait block until the keyring answers, while retryRead, store and remove return at
 * once and report through their callback. m_secrets holds the values that secret() serves, and
 * m_unread the keys whose blocking read failed and which have not been read, stored or removed
 * since.
 */
#include "SecretStore.h"

#include "Logging.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace larkboard {
namespace {

template<typename Job>
void runAndWait(Job &job)
{
    // The nested loop keeps delivering events while it waits, so other code on this thread,
    // including this store's callbacks, can run before the call returns.
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

} // namespace

SecretStore::SecretStore(QString service, QObject *parent)
    : QObject(parent)
    , m_service(std::move(service))
{
}

std::optional<QString> SecretStore::load(const QString &key)
{
    QKeychain::ReadPasswordJob job(m_service);
    // The job lives on the stack, so it must not delete itself when it finishes; auto-deletion is
    // switched off before it starts.
    job.setAutoDelete(false);
    job.setKey(key);
    runAndWait(job);
    switch (job.error()) {
    case QKeychain::NoError:
        noteAvailable();
        m_unread.remove(key);
        m_secrets.insert(key, job.textData());
        return std::nullopt;
    // A missing entry is a definite answer, not an error: the key counts as read and any
    // remembered value is dropped.
    case QKeychain::EntryNotFound:
        noteAvailable();
        m_unread.remove(key);
        m_secrets.remove(key);
        return std::nullopt;
    default:
        // A value already in memory stays as it is; only the key is marked as unread.
        m_unread.insert(key);
        noteUnavailable(job.errorString());
        return job.errorString();
    }
}

void SecretStore::retryRead(const QString &key, Done done)
{
    // Unowned, as in store(): it deletes itself once finished.
    auto *job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    // With this store as context, the connection ends when the store is destroyed, and done is
    // then never called.
    connect(job, &QKeychain::Job::finished, this, [this, key, job, done = std::move(done)] {
        std::optional<QString> error;
        switch (job->error()) {
        case QKeychain::NoError:
            noteAvailable();
            m_unread.remove(key);
            // A change made meanwhile in this run is newer than what the keyring held.
            if (!m_secrets.contains(key))
                m_secrets.insert(key, job->textData());
            break;
        case QKeychain::EntryNotFound:
            noteAvailable();
            m_unread.remove(key);
            break;
        default:
            error = job->errorString();
            noteUnavailable(*error);
            break;
        }
        if (done)
            done(error);
    });
    job->start();
}

std::optional<QString> SecretStore::storeAndWait(const QString &key, const QString &secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(secret);
    runAndWait(job);
    // Unlike store(), memory changes only after the keyring has accepted the secret, so a failure
    // leaves the earlier value in place.
    if (job.error() != QKeychain::NoError) {
        noteUnavailable(job.errorString());
        return job.errorString();
    }
    noteAvailable();
    m_unread.remove(key);
    m_secrets.insert(key, secret);
    return std::nullopt;
}

std::optional<QString> SecretStore::secret(const QString &key) const
{
    // Memory alone is consulted, so a key that was never loaded and one that has no entry both
    // give nullopt.
    const auto found = m_secrets.constFind(key);
    if (found == m_secrets.cend())
        return std::nullopt;
    return *found;
}

void SecretStore::store(const QString &key, const QString &secret, Done done)
{
    // Remembered before the keyring answers, so secret() returns the new value at once.
    m_secrets.insert(key, secret);
    m_unread.remove(key);
    // Unowned: the keyring's answer may come after this store is gone, and the job must still be
    // there to receive it. It deletes itself once finished.
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    // The secret is captured to recognise a newer change: if "a" is refused after "b" was stored
    // under the same key, the comparison fails and "b" stays.
    connect(job, &QKeychain::Job::finished, this, [this, key, secret, job, done = std::move(done)] {
        std::optional<QString> error;
        if (job->error() != QKeychain::NoError) {
            error = job->errorString();
            noteUnavailable(*error);
            // What the keyring refused is not remembered, never kept in the clear instead, unless
            // a newer change replaced it.
            if (m_secrets.value(key) == secret)
                m_secrets.remove(key);
        } else {
            noteAvailable();
        }
        if (done)
            done(error);
    });
    job->start();
}

void SecretStore::remove(const QString &key, Done done)
{
    m_secrets.remove(key);
    m_unread.remove(key);
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, job, done = std::move(done)] {
        std::optional<QString> error;
        // Deleting an entry that does not exist reaches the wanted state and counts as success.
        if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) {
            noteAvailable();
        } else {
            error = job->errorString();
            noteUnavailable(*error);
        }
        if (done)
            done(error);
    });
    job->start();
}

void SecretStore::noteUnavailable(const QString &reason)
{
    // One warning is enough while the flag is set; callers still get every error through their
    // return value or callback.
    if (m_unavailableReported)
        return;
    m_unavailableReported = true;
    qCWarning(lcSecrets).noquote() << "no secure credential store (Secret Service) on this desktop:" << reason
                                   << "- passwords are not remembered until it answers";
}

} // namespace larkboard
