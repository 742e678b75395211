/*
 * Keeps one Listen call open for all watched documents and reports their snapshots, states and
 * failures to the callback. Connecting fetches a token if need be, opens a call and asks for every
 * target; events then pass through the aggregator, and a close leads to a new call, a pause or the
 * end of the targets. Each attempt has its own number, by which late tokens, events, closes and
 * check answers are recognised and dropped. While a call is open, two timers look for a stuck
 * server: one measures silence, the other the time a target waits for its confirmation.
 */
#include "WatchStream.h"

#include "FirebaseLogging.h"
#include "FirestoreChannel.h"
#include "GrpcStatus.h"
#include "IdTokenSource.h"
#include "ListenCall.h"
#include "UnaryCalls.h"
#include "trace/StartupTrace.h"

#include <QPointer>

#include <algorithm>
#include <chrono>

namespace larkboard {

namespace v1 = google::firestore::v1;

WatchStream::WatchStream(FirestoreChannel &channel, IdTokenSource &tokens, WatchStreamCallback &callback,
                         QObject *parent)
    : QObject(parent)
    , m_channel(channel)
    , m_tokens(tokens)
    , m_callback(callback)
    , m_checks(std::make_unique<UnaryCalls>(this))
{
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setInterval(kQuietInterval);
    connect(&m_quietTimer, &QTimer::timeout, this, &WatchStream::onQuiet);
    m_confirmTimer.setSingleShot(true);
    m_confirmTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_confirmTimer, &QTimer::timeout, this, &WatchStream::checkConfirmationDeadlines);
    connect(&m_probe, &ConnectivityProbe::returned, this, [this] {
        // The probe matters only during a pause; in another state an attempt is already under way
        // or nothing is wanted, and a second one must not start.
        if (m_state != State::Backoff)
            return;
        qCInfo(lcFirestore) << "The server answers again: reconnecting the Listen stream now";
        leaveBackoff();
        beginConnecting();
    });
}

// The call's destructor cancels it and waits for its thread; so does the checks'.
WatchStream::~WatchStream() = default;

void WatchStream::setHealthTimings(std::chrono::milliseconds quietInterval, std::chrono::milliseconds checkDeadline)
{
    // This interval is also how long a target may wait for its confirmation. Deadlines already set
    // keep their time.
    m_quietTimer.setInterval(quietInterval);
    m_checkDeadline = checkDeadline;
}

ListenStatus WatchStream::status(int targetId) const
{
    const auto found = m_statuses.find(targetId);
    return found == m_statuses.end() ? ListenStatus{} : found->second;
}

// Registers the target everywhere before anything is sent, because sendAddTarget() looks up its
// name and resume token. Only an idle stream has to be started here; an open one is just told of
// the new target.
void WatchStream::watch(int targetId, const QString &documentName)
{
    m_targets[targetId] = documentName;
    m_statuses[targetId] = ListenStatus{};
    m_aggregator.addTarget(targetId, documentName);
    switch (m_state) {
    case State::Idle:
        beginConnecting();
        break;
    case State::Open:
        sendAddTarget(targetId);
        startConfirmationDeadline(targetId);
        break;
    case State::Connecting:
    case State::Backoff:
    case State::Stopping:
        break; // asked for when the next call opens
    }
}

// Forgets the target at once, so that messages still on their way find nothing to report to. While
// other targets remain, the server is told to drop this one; with the last target the whole call,
// token request or pause ends instead.
void WatchStream::unwatch(int targetId)
{
    if (m_targets.erase(targetId) == 0)
        return;
    m_statuses.erase(targetId);
    m_aggregator.removeTarget(targetId);
    m_confirmBy.erase(targetId); // the timer, if it fires early now, finds nothing due and waits on
    if (!m_targets.empty()) {
        if (m_state == State::Open)
            sendRemoveTarget(targetId);
        return;
    }
    switch (m_state) {
    case State::Open:
        // The state stays Stopping until onClosed() has seen the call end. A target added
        // meanwhile is remembered and makes onClosed() connect again.
        m_state = State::Stopping;
        m_quietTimer.stop();
        m_confirmTimer.stop();
        m_call->cancel();
        break;
    case State::Connecting:
        ++m_callNumber; // the token on its way is no longer wanted
        m_state = State::Idle;
        break;
    case State::Backoff:
        leaveBackoff();
        m_state = State::Idle;
        break;
    case State::Idle:
    case State::Stopping:
        break;
    }
}

// Starts a new attempt under a new number, which makes the answers to earlier ones stale. It opens
// the call directly when signed out or when a token is at hand, and otherwise waits for one in the
// Connecting state. A token the server refused is not taken from the ones at hand.
void WatchStream::beginConnecting()
{
    m_state = State::Connecting;
    const quint64 callNumber = ++m_callNumber;
    if (!m_tokens.isSignedIn()) {
        // Signed out, the security rules decide what may still be read.
        openCall(std::nullopt);
        return;
    }
    // A token at hand opens the stream at once, without waiting for the frames queued meanwhile.
    if (!m_tokenRejected) {
        if (const auto token = m_tokens.currentIdToken()) {
            traceStartup(StartupStep::IdTokenReady);
            openCall(*token);
            return;
        }
    }
    m_tokens.idToken(
        m_tokenRejected,
        [this, guard = QPointer<WatchStream>(this), callNumber](const std::variant<QString, AuthError> &token) {
            // The answer may come after this object is gone, after the last target was dropped, or
            // after a newer attempt began. The guard is tested first, since the other tests read
            // members.
            if (!guard || callNumber != m_callNumber || m_state != State::Connecting)
                return;
            if (const auto *error = std::get_if<AuthError>(&token)) {
                qCWarning(lcFirestore).noquote() << "No ID token for the Listen stream:" << error->message;
                retryLater();
                return;
            }
            m_tokenRejected = false;
            traceStartup(StartupStep::IdTokenReady);
            openCall(std::get<QString>(token));
        });
}

void WatchStream::openCall(const std::optional<QString> &idToken)
{
    // The last call on this channel ended without our having stopped it, so the new call gets a
    // fresh connection rather than the one that may be broken.
    if (m_channelSuspect) {
        m_channel.renew();
        m_channelSuspect = false;
    }
    // Must come before the targets are sent: it clears the whole-state mark that sendAddTarget()
    // sets for a target without a resume token.
    m_aggregator.restartStream();
    m_callHealthy = false;
    const quint64 callNumber = m_callNumber;
    ListenCall::Handlers handlers{
        [this, callNumber](const WatchEvent &event) { onEvent(callNumber, event); },
        [this, callNumber](const grpc::Status &status) { onClosed(callNumber, status); },
    };
    m_callChannel = m_channel.channel();
    m_call = std::make_unique<ListenCall>(m_callChannel, m_channel.newContext(idToken), this, std::move(handlers));
    // Deadlines belong to one call, so each target's time starts again with this one.
    m_confirmBy.clear();
    for (const auto &[targetId, documentName] : m_targets) {
        sendAddTarget(targetId);
        m_confirmBy[targetId] = std::chrono::steady_clock::now() + m_quietTimer.intervalAsDuration();
    }
    m_call->start();
    traceStartup(StartupStep::ListenSent);
    m_state = State::Open;
    m_givingUp = false;
    m_quietTimer.start();
    // Comes after the state is Open, since the check does nothing in other states and the timer
    // would not be started.
    checkConfirmationDeadlines();
    qCDebug(lcFirestore) << "Listen stream opened with" << m_targets.size() << "targets";
}

// Handles one message of the current call. Failures are reported first, then snapshots, then
// states, so a handler told that a target is Live has already been given the content released by
// the same message. Handlers may stop watching targets, which is why membership is tested again
// before each later report.
void WatchStream::onEvent(quint64 callNumber, const WatchEvent &event)
{
    if (callNumber != m_callNumber || m_state != State::Open)
        return;
    if (m_givingUp)
        return; // what a given-up call still says is not trusted
    // Only a first message proves the call works. Resetting the pause when the call is merely
    // opened would keep the pauses short against a server that closes every call at once.
    if (!m_callHealthy) {
        m_callHealthy = true;
        m_lastCloseUnauthenticated = false;
        m_backoff.reset();
    }
    m_quietTimer.start();
    // A message about any target shows that the server still keeps the stream going, so the
    // targets already Live count as confirmed now.
    refreshConfirmations();
    const WatchAggregator::Outcome outcome = m_aggregator.apply(event);
    for (const WatchAggregator::Failure &failure : outcome.failures) {
        m_targets.erase(failure.targetId);
        const QString message = failure.code == 0
            ? QStringLiteral("the server stopped watching the document")
            : QStringLiteral("%1: %2").arg(statusCodeName(static_cast<grpc::StatusCode>(failure.code)),
                                           failure.message);
        qCWarning(lcFirestore).noquote() << "Target" << failure.targetId << "removed:" << message;
        setStatus(failure.targetId, ListenState::Refused);
        // Erased after setStatus(), which creates the entry if it is not there.
        m_statuses.erase(failure.targetId);
        m_callback.onTargetFailed(failure.targetId, message);
    }
    for (const WatchAggregator::Snapshot &snapshot : outcome.snapshots) {
        // An earlier handler may have stopped watching it.
        if (m_targets.contains(snapshot.targetId))
            m_callback.onSnapshot(snapshot.targetId, snapshot.document);
    }
    if (!outcome.confirmed.isEmpty())
        m_serverWasUnreachable = false; // this server's resume tokens are good again
    for (const int targetId : outcome.confirmed) {
        if (m_targets.contains(targetId)) {
            m_confirmBy.erase(targetId);
            setStatus(targetId, ListenState::Live);
        }
    }
    // The server sends a reset target's state again: until then what the card shows is not current.
    for (const int targetId : outcome.unconfirmed) {
        if (m_targets.contains(targetId)) {
            setStatus(targetId, ListenState::Reconnecting);
            startConfirmationDeadline(targetId);
        }
    }
    for (const WatchAggregator::Failure &failure : outcome.failures)
        m_confirmBy.erase(failure.targetId);
    // The server may have removed the last targets itself, in which case unwatch() has not stopped
    // the call.
    if (m_targets.empty() && m_state == State::Open) {
        m_state = State::Stopping;
        m_quietTimer.stop();
        m_confirmTimer.stop();
        m_call->cancel();
        return;
    }
    checkConfirmationDeadlines();
}

// Decides what follows the end of a call: back to idle, a new call at once, a pause, or failure of
// all targets. The call and its timers are cleared away first, whatever the outcome.
void WatchStream::onClosed(quint64 callNumber, const grpc::Status &status)
{
    if (callNumber != m_callNumber)
        return;
    m_call.reset(); // its thread has posted this as its last act; joining is immediate
    m_callChannel.reset();
    m_quietTimer.stop();
    m_confirmTimer.stop();
    m_confirmBy.clear();
    // A close we asked for says nothing about the connection, so the channel is kept and no pause
    // is taken.
    if (m_state == State::Stopping) {
        m_state = State::Idle;
        m_givingUp = false;
        if (!m_targets.empty())
            beginConnecting();
        return;
    }
    m_channelSuspect = true;
    markReconnecting();
    // A given-up call was cancelled by us, so its status is not judged and the retry always waits
    // for a pause.
    if (std::exchange(m_givingUp, false)) {
        retryLater();
        return;
    }
    // The server was not reached, or was lost before it said anything. The next call then asks for
    // whole states instead of resuming. A call that had already delivered a message keeps its
    // resume tokens.
    if (status.error_code() == grpc::StatusCode::UNAVAILABLE && !m_callHealthy)
        m_serverWasUnreachable = true;
    qCInfo(lcFirestore).noquote() << "Listen stream closed:" << describeStatus(status);
    switch (status.error_code()) {
    case grpc::StatusCode::UNAUTHENTICATED: {
        m_tokenRejected = true;
        // The first refusal asks for a new token and connects without a pause. If that call is
        // refused too before any message arrives, this is true and a pause follows, so a refused
        // account does not cause an endless run of immediate calls.
        const bool repeated = m_lastCloseUnauthenticated && !m_callHealthy;
        m_lastCloseUnauthenticated = true;
        if (repeated)
            retryLater();
        else
            beginConnecting();
        return;
    }
    case grpc::StatusCode::RESOURCE_EXHAUSTED:
        // The server answers but wants fewer requests, so the pause must run its full length; the
        // probe is left out because it could cut it short.
        m_backoff.resetToMax();
        retryLater(false);
        return;
    default:
        break;
    }
    if (classifyStatus(status.error_code()) == StatusKind::Permanent)
        failAllTargets(describeStatus(status));
    else
        retryLater();
}

// Pauses before the next attempt. The pause ends by itself or, if `mayEndEarly`, when the probe
// finds the server; both ways go through leaveBackoff(), so that the one that comes first stops
// the other.
void WatchStream::retryLater(bool mayEndEarly)
{
    markReconnecting();
    m_state = State::Backoff;
    const auto delay = m_backoff.backoffAndRun([this] {
        if (m_state == State::Backoff) {
            leaveBackoff();
            beginConnecting();
        }
    });
    // Without a pause there is nothing to shorten.
    if (mayEndEarly && delay.count() > 0) {
        const auto [host, port] = m_channel.serverAddress();
        m_probe.start(host, port);
    }
    qCInfo(lcFirestore) << "Reconnecting the Listen stream in" << delay.count() << "ms";
}

void WatchStream::leaveBackoff()
{
    m_backoff.cancel();
    m_probe.stop();
}

void WatchStream::failAllTargets(const QString &message)
{
    // Idle is set before any handler runs, so that a handler that watches a document again starts
    // a new connection.
    m_state = State::Idle;
    // The list is taken out as a whole: handlers may add targets while this loop runs over the old
    // ones.
    const auto targets = std::exchange(m_targets, {});
    for (const auto &[targetId, documentName] : targets) {
        m_aggregator.removeTarget(targetId);
        qCWarning(lcFirestore).noquote() << "Target" << targetId << "dropped:" << message;
    }
    for (const auto &[targetId, documentName] : targets) {
        setStatus(targetId, ListenState::Refused);
        m_statuses.erase(targetId);
        m_callback.onTargetFailed(targetId, message);
    }
}

// Runs when the call has been silent for the whole interval. A quiet stream may be healthy with
// nothing to report, so a small request on the same channel finds out whether the connection still
// works.
void WatchStream::onQuiet()
{
    // One check per call at a time. Messages may restart the timer while a check is out; its
    // answer starts the timer again.
    if (m_state != State::Open || m_givingUp || m_checkingCall == m_callNumber)
        return;
    if (!m_confirmBy.empty()) {
        // A target waits for its confirmation, and its own deadline says when the call is stuck.
        m_quietTimer.start();
        return;
    }
    qCDebug(lcFirestore) << "The Listen stream is quiet: checking that the server still answers";
    const quint64 callNumber = m_callNumber;
    m_checkingCall = callNumber;
    std::unique_ptr<grpc::ClientContext> context = m_channel.newContext(std::nullopt);
    context->set_deadline(std::chrono::system_clock::now() + m_checkDeadline);
    // The database itself is not a document: the server refuses the request before it reads
    // anything, and any answer at all shows that the connection still carries calls.
    google::firestore::v1::GetDocumentRequest request;
    request.set_name((m_channel.databaseName() + QStringLiteral("/documents")).toStdString());
    m_checks->getDocument(m_callChannel, std::move(context), std::move(request),
                          [this, callNumber](const grpc::Status &status, const google::firestore::v1::Document &) {
                              onCheckAnswered(callNumber, status);
                          });
}

void WatchStream::onCheckAnswered(quint64 callNumber, const grpc::Status &status)
{
    // A late answer from an earlier call must not clear the mark of a check that belongs to the
    // current one.
    if (m_checkingCall == callNumber)
        m_checkingCall = 0;
    if (callNumber != m_callNumber || m_state != State::Open || m_givingUp)
        return;
    switch (status.error_code()) {
    case grpc::StatusCode::DEADLINE_EXCEEDED:
    case grpc::StatusCode::UNAVAILABLE:
        giveUpCall(QStringLiteral("the server did not answer a check (%1)").arg(describeStatus(status)));
        return;
    default:
        // Any other status, a refusal included, came from a working connection, so the Live
        // targets count as confirmed and the next silence is measured from now.
        refreshConfirmations();
        m_quietTimer.start();
        return;
    }
}

void WatchStream::startConfirmationDeadline(int targetId)
{
    m_confirmBy[targetId] = std::chrono::steady_clock::now() + m_quietTimer.intervalAsDuration();
    checkConfirmationDeadlines();
}

// Gives the call up if a target's deadline has passed, or else sets the timer for the earliest
// one. It can be called at any time, because it works everything out again from m_confirmBy.
void WatchStream::checkConfirmationDeadlines()
{
    m_confirmTimer.stop();
    if (m_state != State::Open || m_givingUp || m_confirmBy.empty())
        return;
    const auto earliest = std::min_element(m_confirmBy.cbegin(), m_confirmBy.cend(),
                                           [](const auto &a, const auto &b) { return a.second < b.second; });
    // Rounded up: with 0.4 ms left, rounding down would give 0 and end the call too early, while
    // this waits 1 ms.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest->second - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        // The text is built before the call, as giveUpCall() clears the map that `earliest` points
        // into.
        giveUpCall(QStringLiteral("the server has not confirmed target %1 within %2 ms")
                       .arg(earliest->first)
                       .arg(m_quietTimer.interval()));
        return;
    }
    m_confirmTimer.start(left);
}

// Cancels a call that seems stuck but leaves the state Open, so that the close arrives in
// onClosed() as usual. Until then m_givingUp keeps its messages, checks and deadlines from having
// any effect.
void WatchStream::giveUpCall(const QString &reason)
{
    qCInfo(lcFirestore).noquote() << "Giving up the Listen stream:" << reason;
    m_givingUp = true;
    // It may be the same server, stuck, or a new one that knows nothing of the old tokens.
    m_serverWasUnreachable = true;
    m_quietTimer.stop();
    m_confirmTimer.stop();
    m_confirmBy.clear();
    markReconnecting();
    m_call->cancel();
}

void WatchStream::markReconnecting()
{
    for (const auto &[targetId, documentName] : m_targets)
        setStatus(targetId, ListenState::Reconnecting);
}

// The callback hears only of changes of state. A further confirmation of a Live target just moves
// confirmedAt, which status() then returns.
void WatchStream::setStatus(int targetId, ListenState state)
{
    ListenStatus &status = m_statuses[targetId];
    if (state == ListenState::Live)
        status.confirmedAt = QDateTime::currentDateTimeUtc();
    if (status.state == state)
        return;
    status.state = state;
    m_callback.onTargetStatus(targetId, status);
}

void WatchStream::refreshConfirmations()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto &[targetId, status] : m_statuses) {
        if (status.state == ListenState::Live)
            status.confirmedAt = now;
    }
}

// The target must be in m_targets, since at() throws otherwise. With a resume token the server
// sends only what changed; without one the aggregator is told to expect the whole state, so that a
// target confirmed with no document counts as a missing document.
void WatchStream::sendAddTarget(int targetId)
{
    v1::ListenRequest request;
    request.set_database(m_channel.databaseName().toStdString());
    v1::Target *target = request.mutable_add_target();
    target->mutable_documents()->add_documents(m_targets.at(targetId).toStdString());
    target->set_target_id(targetId);
    const QByteArray resumeToken = m_serverWasUnreachable ? QByteArray() : m_aggregator.resumeToken(targetId);
    if (resumeToken.isEmpty())
        m_aggregator.expectFullState(targetId);
    else
        target->set_resume_token(resumeToken.constData(), static_cast<size_t>(resumeToken.size()));
    m_call->send(std::move(request));
}

void WatchStream::sendRemoveTarget(int targetId)
{
    v1::ListenRequest request;
    request.set_database(m_channel.databaseName().toStdString());
    request.set_remove_target(targetId);
    m_call->send(std::move(request));
}

} // namespace larkboard
