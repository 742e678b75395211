/*
 * Runs an operation after a varied pause that lengthens with each attempt. backoffAndRun() stores
 * the operation, takes the pause from m_currentBase and starts a single-shot timer whose timeout
 * runs it. cancel() leaves the base alone, so the sequence continues where it stood.
 */
#include "ExponentialBackoff.h"

#include <QRandomGenerator>

#include <algorithm>

namespace larkboard {

ExponentialBackoff::ExponentialBackoff()
    : ExponentialBackoff([] { return QRandomGenerator::global()->generateDouble(); })
{
}

ExponentialBackoff::ExponentialBackoff(RandomSource random)
    : m_random(std::move(random))
{
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        // The operation may schedule the next attempt, which replaces m_operation.
        auto operation = std::move(m_operation);
        // A moved-from std::function may still hold something, so it is emptied explicitly.
        m_operation = nullptr;
        if (operation)
            operation();
    });
}

std::chrono::milliseconds ExponentialBackoff::backoffAndRun(std::function<void()> operation)
{
    m_operation = std::move(operation);
    const std::chrono::milliseconds delay = takeDelay();
    m_timer.start(delay);
    return delay;
}

void ExponentialBackoff::cancel()
{
    m_timer.stop();
    m_operation = nullptr;
}

void ExponentialBackoff::reset()
{
    m_currentBase = std::chrono::milliseconds{0};
}

void ExponentialBackoff::resetToMax()
{
    m_currentBase = kMaxDelay;
}

std::chrono::milliseconds ExponentialBackoff::takeDelay()
{
    using std::chrono::milliseconds;
    // With a random value of 0.75 and a base of 1000 ms, the pause is 1250 ms and the next base
    // 1500 ms.
    const double jitter = (m_random() * 2.0 - 1.0) * kJitterFactor * static_cast<double>(m_currentBase.count());
    const milliseconds delay{std::max<qint64>(0, m_currentBase.count() + static_cast<qint64>(jitter))};
    const auto grown = milliseconds{static_cast<qint64>(static_cast<double>(m_currentBase.count()) * kBackoffFactor)};
    // The lower bound lifts the base of 0 to 1000 ms, which multiplication alone never would.
    m_currentBase = std::clamp(grown, kInitialDelay, kMaxDelay);
    return delay;
}

} // namespace larkboard
