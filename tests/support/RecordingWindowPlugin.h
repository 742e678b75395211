#pragma once

#include "platform/WindowPlugin.h"

#include <QElapsedTimer>
#include <QList>

#include <optional>

namespace larkboard::test {

/// A window plugin that records what it is asked and answers only when the test says so.
class RecordingWindowPlugin final : public WindowPlugin
{
public:
    using WindowPlugin::WindowPlugin;

    void requestWindowInformation(InformationReply reply) override
    {
        ++informationRequests;
        m_pendingReplies.append(std::move(reply));
    }

    void setWindowFrame(const QRectF &frame, FrameReply reply) override
    {
        frames.append(frame);
        frameTimes.append(clock.elapsed());
        if (reply)
            reply(frameError);
    }

    /// Answers every outstanding request for the window information.
    void answer(const WindowInformation &information)
    {
        const auto replies = std::exchange(m_pendingReplies, {});
        for (const auto &reply : replies)
            reply(information);
    }

    int informationRequests = 0;
    QList<QRectF> frames;
    /// When each frame was asked for, in milliseconds on `clock`.
    QList<qint64> frameTimes;
    QElapsedTimer clock = started();
    QString frameError;

private:
    static QElapsedTimer started()
    {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }

    QList<InformationReply> m_pendingReplies;
};

} // namespace larkboard::test
