#pragma once

#include "ConnectivityProbe.h"
#include "ExponentialBackoff.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace larkboard {

/// Tries a sign-in again that failed because the network is not there (yet): after a pause of
/// about 1 s that grows to 60 s, with jitter, or at once when the network comes back. The
/// network is seen coming back through the system's reachability information where the system
/// offers it (QNetworkInformation), and through a probe of the service's address, which needs no
/// help from the system and notices the service itself returning.
class SignInRetry : public QObject
{
    Q_OBJECT

public:
    /// Pauses are jittered by `random` (uniform in [0, 1)); the system's generator when none.
    explicit SignInRetry(ExponentialBackoff::RandomSource random = {}, QObject *parent = nullptr);

    /// Runs `attempt` after the next pause, or sooner when the network comes back; the probe
    /// watches host:port (nothing is probed when the host is empty). Answers the pause chosen.
    std::chrono::milliseconds schedule(std::function<void()> attempt, const QString &host, quint16 port);
    /// Nothing waits any more, and the next failure starts again from the shortest pause.
    void reset();
    [[nodiscard]] bool isWaiting() const { return m_backoff.isWaiting(); }

    /// The network is back: the waiting attempt runs now.
    void networkReturned();

private:
    void watchReachability();

    ExponentialBackoff m_backoff;
    ConnectivityProbe m_probe;
    std::function<void()> m_attempt;
    /// Whether a pause has been taken since the last reset.
    bool m_started = false;
    bool m_watchingReachability = false;
};

} // namespace larkboard
