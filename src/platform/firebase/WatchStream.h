#pragma once

#include "ConnectivityProbe.h"
#include "ExponentialBackoff.h"
#include "ListenState.h"
#include "WatchAggregator.h"
#include "WatchStreamCallback.h"

#include <grpcpp/channel.h>
#include <grpcpp/support/status.h>

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace larkboard {

class FirestoreChannel;
class IdTokenSource;
class ListenCall;
class UnaryCalls;

/// Keeps one Listen stream open while documents are watched, carrying one target per document,
/// and brings it back after any break.
///
/// States:
///   Idle        no target, no call. watch() -> Connecting.
///   Connecting  waiting for an ID token from the token source (none is asked when signed
///               out). Token -> Open; no token (the source failed) -> Backoff, and the next
///               attempt asks again. Last target unwatched -> Idle; the token, when it comes,
///               is dropped.
///   Open        a ListenCall runs; watch()/unwatch() are written on it. The first message
///               resets the back-off. Call closed:
///                 UNAUTHENTICATED     -> Connecting with a forced token refresh: at once,
///                                        or through Backoff when the call before ended
///                                        so too and the server said nothing in between
///                 RESOURCE_EXHAUSTED  -> Backoff at the longest pause
///                 other transient     -> Backoff
///                 permanent           -> every target fails -> Idle
///               Last target unwatched, or the server dropped the last -> Stopping.
///   Backoff     waiting for the timer, then Connecting on a fresh channel. Meanwhile a
///               probe watches the server's address: a server that could not be reached
///               and now can ends the pause at once (not after RESOURCE_EXHAUSTED, where the
///               server itself asked for the pause). Last target unwatched -> Idle.
///   Stopping    the call was cancelled; its close -> Idle, or Connecting if a target was
///               watched meanwhile.
/// Each target must be confirmed within `quietInterval` of its watch, of the call's start or of
/// a RESET of it, whatever else the call carries meanwhile: a target past its deadline means
/// the call is stuck for it. A stream that goes quiet is checked too, since a peer that stopped
/// answering (a dead network, a suspended server) breaks nothing by itself: after
/// `quietInterval` without a message, with every target confirmed, a small unary call over the
/// Listen call's own channel must answer within `checkDeadline`. A stuck call, or a check that
/// times out or cannot reach the server, is given up as a broken call is (Backoff, then a fresh
/// channel). Keepalive pings alone cannot do this against the emulator, which ends a connection
/// that pings more often than every five minutes.
///
/// Each target's ListenStatus is reported as it changes: Connecting when watched, Live when the
/// server confirms its current state, Reconnecting when the call breaks or is given up or the
/// server resets the target, Refused when the server drops it.
/// A target asked for without a resume token gets the server's whole state: one it makes
/// current without sending a document has none, and is reported as "no document".
/// Each reconnection asks for every target again, with its resume token when the server gave
/// one, unless the server could not be reached meanwhile: a server that went away may come
/// back without its memory (a restarted emulator counts its versions from zero again) and
/// would take an old token to mean that nothing has changed. The aggregator keeps subscribers
/// from seeing an unchanged document twice either way.
class WatchStream : public QObject
{
    Q_OBJECT

public:
    enum class State { Idle, Connecting, Open, Backoff, Stopping };
    Q_ENUM(State)

    WatchStream(FirestoreChannel &channel, IdTokenSource &tokens, WatchStreamCallback &callback,
                QObject *parent = nullptr);
    ~WatchStream() override;

    void watch(int targetId, const QString &documentName);
    void unwatch(int targetId);

    static constexpr std::chrono::milliseconds kQuietInterval{15000};
    static constexpr std::chrono::milliseconds kCheckDeadline{10000};
    /// For tests: how long a quiet stream waits before it is checked, and how long the check may take.
    void setHealthTimings(std::chrono::milliseconds quietInterval, std::chrono::milliseconds checkDeadline);
    /// The target's status; Connecting for a target not watched.
    [[nodiscard]] ListenStatus status(int targetId) const;

    [[nodiscard]] State state() const { return m_state; }
    /// Whether a Listen call (and its thread) exists.
    [[nodiscard]] bool hasCall() const { return m_call != nullptr; }

private:
    void beginConnecting();
    void openCall(const std::optional<QString> &idToken);
    void onEvent(quint64 callNumber, const WatchEvent &event);
    void onClosed(quint64 callNumber, const grpc::Status &status);
    /// mayEndEarly: the probe may cut the pause short when the server comes back.
    void retryLater(bool mayEndEarly = true);
    void leaveBackoff();
    void failAllTargets(const QString &message);
    void sendAddTarget(int targetId);
    void sendRemoveTarget(int targetId);
    /// The quiet timer fired on an open call.
    void onQuiet();
    /// The target must be confirmed within the quiet interval from now.
    void startConfirmationDeadline(int targetId);
    /// Arms the confirmation timer for the earliest deadline, or gives the call up when one has passed.
    void checkConfirmationDeadlines();
    void onCheckAnswered(quint64 callNumber, const grpc::Status &status);
    /// Ends the current call as if it had broken: it no longer carries what the server says.
    void giveUpCall(const QString &reason);
    /// Every target still watched leaves Live (the call broke).
    void markReconnecting();
    void setStatus(int targetId, ListenState state);
    /// The server has just shown itself alive: live targets are confirmed as of now.
    void refreshConfirmations();
    FirestoreChannel &m_channel;
    IdTokenSource &m_tokens;
    WatchStreamCallback &m_callback;
    State m_state = State::Idle;
    std::map<int, QString> m_targets;
    WatchAggregator m_aggregator;
    ExponentialBackoff m_backoff;
    ConnectivityProbe m_probe;
    std::unique_ptr<ListenCall> m_call;
    std::unique_ptr<UnaryCalls> m_checks;
    QTimer m_quietTimer;
    /// By when each target not yet confirmed on the current call must be.
    std::map<int, std::chrono::steady_clock::time_point> m_confirmBy;
    QTimer m_confirmTimer;
    /// The channel the current call runs on; the health check goes over it, not a newer one.
    std::shared_ptr<grpc::Channel> m_callChannel;
    std::chrono::milliseconds m_checkDeadline = kCheckDeadline;
    std::map<int, ListenStatus> m_statuses;
    /// The call number a check in flight belongs to; 0 when none is.
    quint64 m_checkingCall = 0;
    /// The current call is being cancelled because it was given up, not because nobody watches.
    bool m_givingUp = false;
    /// Tells the events of the current call from late ones of an earlier call.
    quint64 m_callNumber = 0;
    /// Set by UNAUTHENTICATED: the next token must be a fresh one.
    bool m_tokenRejected = false;
    /// The current call got a message from the server: the connection is healthy.
    bool m_callHealthy = false;
    /// A reconnection follows a failure, so it gets a fresh channel.
    bool m_channelSuspect = false;
    /// A call failed without any answer from the server since the last healthy one.
    bool m_serverWasUnreachable = false;
    /// The last call ended with UNAUTHENTICATED before the server said anything.
    bool m_lastCloseUnauthenticated = false;
};

} // namespace larkboard
