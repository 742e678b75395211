#include "SignInRetry.h"

#include "FirebaseLogging.h"

#include <QNetworkInformation>
#include <QRandomGenerator>

namespace larkboard {

SignInRetry::SignInRetry(ExponentialBackoff::RandomSource random, QObject *parent)
    : QObject(parent)
    , m_backoff(random ? std::move(random) : [] { return QRandomGenerator::global()->generateDouble(); })
{
    connect(&m_probe, &ConnectivityProbe::returned, this, &SignInRetry::networkReturned);
}

std::chrono::milliseconds SignInRetry::schedule(std::function<void()> attempt, const QString &host, quint16 port)
{
    watchReachability();
    // The back-off's first pause is none (made for a stream that was healthy until now); the
    // attempt that failed was the first, so the pauses here start at the second step.
    if (!m_started) {
        m_started = true;
        (void)m_backoff.takeDelay();
    }
    m_attempt = std::move(attempt);
    const auto pause = m_backoff.backoffAndRun([this] {
        m_probe.stop();
        if (auto attempt = std::exchange(m_attempt, nullptr))
            attempt();
    });
    if (!host.isEmpty())
        m_probe.start(host, port);
    qCInfo(lcAuth) << "Signing in again in" << pause.count() << "ms, or as soon as the network is back";
    return pause;
}

void SignInRetry::reset()
{
    m_backoff.cancel();
    m_backoff.reset();
    m_probe.stop();
    m_attempt = nullptr;
    m_started = false;
}

void SignInRetry::networkReturned()
{
    if (!m_attempt)
        return;
    qCInfo(lcAuth) << "The network is back: signing in now";
    m_backoff.cancel();
    m_probe.stop();
    std::exchange(m_attempt, nullptr)();
}

void SignInRetry::watchReachability()
{
    if (m_watchingReachability)
        return;
    m_watchingReachability = true;
    // Loaded only once a sign-in waits: a healthy start never pays for it. Without a backend
    // (no NetworkManager, say) the pauses and the probe do the work alone.
    if (!QNetworkInformation::instance()
        && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (reachability == QNetworkInformation::Reachability::Online)
                    networkReturned();
            });
}

} // namespace larkboard
