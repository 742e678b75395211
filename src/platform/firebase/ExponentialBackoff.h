#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

namespace larkboard {

/// Spaces out the attempts to reopen a broken connection: no pause after reset(), then about
/// 1 s, growing by 1.5x per attempt up to 60 s, each pause varied by ±50 % so that many clients
/// cut off together do not all come back at the same instant. Runs its operation on the event
/// loop of the thread that owns it.
class ExponentialBackoff
{
public:
    static constexpr std::chrono::milliseconds kInitialDelay{1000};
    static constexpr double kBackoffFactor = 1.5;
    static constexpr std::chrono::milliseconds kMaxDelay{60000};
    static constexpr double kJitterFactor = 0.5;

    /// Uniformly distributed in [0, 1).
    using RandomSource = std::function<double()>;

    ExponentialBackoff();
    explicit ExponentialBackoff(RandomSource random);

    /// Runs `operation` after the next pause, replacing an operation still waiting; answers
    /// the pause chosen.
    std::chrono::milliseconds backoffAndRun(std::function<void()> operation);
    /// Drops the waiting operation, if any.
    void cancel();
    /// The next attempt follows at once (after a healthy connection).
    void reset();
    /// The next pause is the longest (the server asked us to slow down).
    void resetToMax();

    /// The pause before the next attempt, advancing the sequence.
    [[nodiscard]] std::chrono::milliseconds takeDelay();
    [[nodiscard]] bool isWaiting() const { return m_timer.isActive(); }

private:
    RandomSource m_random;
    std::chrono::milliseconds m_currentBase{0};
    QTimer m_timer;
    std::function<void()> m_operation;
};

} // namespace larkboard
