#include "SecretStore.h"

#include "Logging.h"

#include <QEventLoop>

#include <qt6keychain/keychain.h>

namespace larkboard {
namespace {

bool meansNoKeyring(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented;
}

template<typename Job>
void runAndWait(Job &job)
{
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
    job.setAutoDelete(false);
    job.setKey(key);
    runAndWait(job);
    switch (job.error()) {
    case QKeychain::NoError:
        m_secrets.insert(key, job.textData());
        return std::nullopt;
    case QKeychain::EntryNotFound:
        m_secrets.remove(key);
        return std::nullopt;
    default:
        if (meansNoKeyring(job.error()) || job.error() == QKeychain::OtherError)
            noteUnavailable(job.errorString());
        return job.errorString();
    }
}

std::optional<QString> SecretStore::storeAndWait(const QString &key, const QString &secret)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setAutoDelete(false);
    job.setKey(key);
    job.setTextData(secret);
    runAndWait(job);
    if (job.error() != QKeychain::NoError) {
        if (meansNoKeyring(job.error()))
            noteUnavailable(job.errorString());
        return job.errorString();
    }
    m_secrets.insert(key, secret);
    return std::nullopt;
}

std::optional<QString> SecretStore::secret(const QString &key) const
{
    const auto found = m_secrets.constFind(key);
    if (found == m_secrets.cend())
        return std::nullopt;
    return *found;
}

void SecretStore::store(const QString &key, const QString &secret, Done done)
{
    if (!m_available) {
        // Without a secure store the password is not remembered at all, never kept in the clear.
        if (done)
            done(QStringLiteral("no secure credential store"));
        return;
    }
    m_secrets.insert(key, secret);
    // Unowned: the keyring's answer may come after this store is gone, and the job must still be
    // there to receive it. It deletes itself once finished.
    auto *job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(secret);
    connect(job, &QKeychain::Job::finished, this, [this, key, secret, job, done = std::move(done)] {
        std::optional<QString> error;
        if (job->error() != QKeychain::NoError) {
            error = job->errorString();
            qCWarning(lcSecrets) << "the password could not be stored in the keyring:" << *error;
            if (meansNoKeyring(job->error()))
                noteUnavailable(*error);
            // What the keyring refused is not remembered, unless a newer change replaced it.
            if (m_secrets.value(key) == secret)
                m_secrets.remove(key);
        }
        if (done)
            done(error);
    });
    job->start();
}

void SecretStore::remove(const QString &key, Done done)
{
    m_secrets.remove(key);
    if (!m_available) {
        if (done)
            done(std::nullopt);
        return;
    }
    auto *job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [job, done = std::move(done)] {
        std::optional<QString> error;
        if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
            error = job->errorString();
            qCWarning(lcSecrets) << "the password could not be removed from the keyring:" << *error;
        }
        if (done)
            done(error);
    });
    job->start();
}

void SecretStore::noteUnavailable(const QString &reason)
{
    if (!m_available)
        return;
    m_available = false;
    qCWarning(lcSecrets).noquote() << "no secure credential store (Secret Service) on this desktop:" << reason
                                   << "- passwords cannot be remembered in this run";
}

} // namespace larkboard
