/*
 * Gives callers live subscriptions to single Firestore documents, as well as one-off reads and
 * single-field updates. Subscriptions share one WatchStream, which reports by target id; the
 * handlers kept in m_subscriptions under that id receive its news. Reads and updates are packed
 * into a TokenCall, and callWithToken() gets the ID token, sends the call and repeats it once if
 * the token is refused. Both paths use the same FirestoreChannel. Invalid paths are answered
 * through later(), so the caller never hears back during its own call.
 */
#include "FirestoreClient.h"

#include "FirebaseLogging.h"
#include "FirestoreChannel.h"
#include "GrpcStatus.h"
#include "IdTokenSource.h"
#include "UnaryCalls.h"
#include "ValueCodec.h"
#include "WatchStream.h"
#include "trace/StartupTrace.h"

#include <QMetaObject>
#include <QPointer>

namespace larkboard {

namespace v1 = google::firestore::v1;

namespace {

// A slash would address another document than the caller meant.
bool isPathSegment(const QString &segment)
{
    // An empty segment would leave the resource name with nothing between or after its slashes.
    return !segment.isEmpty() && !segment.contains(u'/');
}

QString invalidPath(const QString &collection, const QString &documentId)
{
    return QStringLiteral("Not a document path: \"%1/%2\"").arg(collection, documentId);
}

} // namespace

// The watch stream is built from *m_channel, so the class has to declare m_channel before m_watch:
// members are initialised in the order of their declaration, not of this list.
FirestoreClient::FirestoreClient(IdTokenSource &tokens, const QString &projectId, const QString &emulatorHost,
                                 QObject *parent)
    : QObject(parent)
    , m_tokens(tokens)
    , m_channel(std::make_unique<FirestoreChannel>(projectId, emulatorHost))
    , m_watch(std::make_unique<WatchStream>(*m_channel, tokens, static_cast<WatchStreamCallback &>(*this)))
    , m_unaryCalls(std::make_unique<UnaryCalls>(this))
{
    if (emulatorHost.isEmpty())
        qCInfo(lcFirestore) << "Firestore client for" << m_channel->databaseName();
    else
        qCInfo(lcFirestore).noquote() << "Firestore client for" << m_channel->databaseName() << "on the emulator at"
                                      << emulatorHost;
}

FirestoreClient::~FirestoreClient()
{
    // Stop gRPC's threads while everything they hand results to still exists.
    m_unaryCalls.reset();
    m_watch.reset();
}

FirestoreClient::SubscriptionId FirestoreClient::listen(const QString &collection, const QString &documentId,
                                                        SnapshotHandler onSnapshot, ErrorHandler onError,
                                                        StatusHandler onStatus)
{
    // The id is taken before the path check, so a refused listen() uses one up too. It never
    // enters m_subscriptions, which is why status() answers Refused for it and cancel() does
    // nothing.
    const SubscriptionId id = ++m_lastSubscription;
    if (!isPathSegment(collection) || !isPathSegment(documentId)) {
        const QString message = invalidPath(collection, documentId);
        qCWarning(lcFirestore).noquote() << message;
        // Queued, so that the caller already holds the returned id when the handlers run. The
        // status comes before the error, and either handler may be empty.
        later([onError = std::move(onError), onStatus = std::move(onStatus), message] {
            if (onStatus)
                onStatus(ListenStatus{ListenState::Refused, {}});
            if (onError)
                onError(message);
        });
        return id;
    }
    // Entered before watch() is called, so that news arriving as early as during that call would
    // find its handlers.
    m_subscriptions.emplace(id, Subscription{std::move(onSnapshot), std::move(onError), std::move(onStatus)});
    // Target ids are the subscription ids; a run never comes near 2^31 subscriptions.
    m_watch->watch(static_cast<int>(id), documentName(collection, documentId));
    return id;
}

void FirestoreClient::cancel(SubscriptionId subscription)
{
    // An id that was refused, already cancelled or ended by a failed target is not in the map, so
    // the stream is not troubled with it. Once the entry is gone, late news for the id is dropped
    // by the lookups in the callbacks below.
    if (m_subscriptions.erase(subscription) != 0)
        m_watch->unwatch(static_cast<int>(subscription));
}

void FirestoreClient::updateField(const QString &collection, const QString &documentId, const QString &field,
                                  const Value &value, std::optional<Timestamp> expectedUpdateTime, WriteDone done)
{
    if (!isPathSegment(collection) || !isPathSegment(documentId) || field.isEmpty()) {
        later([done = std::move(done), message = invalidPath(collection, documentId)] {
            done(WriteOutcome::Failed, message);
        });
        return;
    }
    // Shared because the call keeps the request until its last answer: a refused token means
    // sending the same request again.
    auto request = std::make_shared<v1::UpdateDocumentRequest>();
    v1::Document *document = request->mutable_document();
    document->set_name(documentName(collection, documentId).toStdString());
    encodeValue(value, &(*document->mutable_fields())[field.toStdString()]);
    // The mask confines the write to this field; without it the update would replace the
    // document's whole content with the one field sent. The map above is keyed by the plain name,
    // whereas the mask takes the form fieldPath() gives it.
    request->mutable_update_mask()->add_field_paths(fieldPath(field).toStdString());
    if (expectedUpdateTime)
        encodeTimestamp(*expectedUpdateTime, request->mutable_current_document()->mutable_update_time());
    else
        request->mutable_current_document()->set_exists(true); // an update never creates the document
    sendUpdate(std::move(request), done);
}

void FirestoreClient::get(const QString &collection, const QString &documentId, GetDone done)
{
    if (!isPathSegment(collection) || !isPathSegment(documentId)) {
        // The message fills the QString alternative of the answer, which stands for failure.
        later([done = std::move(done), message = invalidPath(collection, documentId)] { done(message); });
        return;
    }
    sendGet(documentName(collection, documentId), done);
}

ListenStatus FirestoreClient::status(SubscriptionId subscription) const
{
    // Covers ids that were refused, cancelled or ended by a failed target, so the stream is asked
    // only about subscriptions still held here.
    if (!m_subscriptions.contains(subscription))
        return ListenStatus{ListenState::Refused, {}};
    return m_watch->status(static_cast<int>(subscription));
}

void FirestoreClient::setHealthTimings(std::chrono::milliseconds quietInterval, std::chrono::milliseconds checkDeadline)
{
    m_watch->setHealthTimings(quietInterval, checkDeadline);
}

void FirestoreClient::setProxy(ProxyFor proxyFor)
{
    // The proxy is looked up when a channel is created. To affect the first connection this has to
    // come before connectAhead() or the first call; a channel that already exists keeps its route
    // until it is renewed.
    m_channel->setProxy(std::move(proxyFor));
}

void FirestoreClient::connectAhead()
{
    m_channel->connectAhead();
}

void FirestoreClient::closeIdleConnection()
{
    // Only an open stream prevents the renewal. A read or update still under way finishes on the
    // old channel, because renew() merely drops the client's own pointer to it.
    if (!m_watch->hasCall())
        m_channel->renew();
}

bool FirestoreClient::isConnected() const
{
    return m_channel->isConnected();
}

int FirestoreClient::openStreamCount() const
{
    // All subscriptions share the one stream, so their number does not matter here.
    return m_watch->hasCall() ? 1 : 0;
}

QString FirestoreClient::documentName(const QString &collection, const QString &documentId) const
{
    return m_channel->documentName(collection, documentId);
}

void FirestoreClient::onSnapshot(int targetId, const DocumentSnapshot &snapshot)
{
    traceStartup(StartupStep::FirstSnapshot);
    // A snapshot can arrive for a subscription cancelled in the meantime; it has no entry any more
    // and is ignored.
    const auto found = m_subscriptions.find(static_cast<SubscriptionId>(targetId));
    if (found == m_subscriptions.end())
        return;
    // The handler may cancel its own subscription.
    const SnapshotHandler handler = found->second.onSnapshot;
    // This calls the local copy: cancelling erases the map entry, and with it the stored function,
    // which must not be destroyed while it runs.
    if (handler)
        handler(snapshot);
}

void FirestoreClient::onTargetFailed(int targetId, const QString &message)
{
    const auto found = m_subscriptions.find(static_cast<SubscriptionId>(targetId));
    if (found == m_subscriptions.end())
        return;
    const ErrorHandler handler = found->second.onError;
    // Erased before the handler runs, so status() already answers Refused inside it and a cancel()
    // from there does nothing. The handler was copied out first because erasing destroys the
    // stored one.
    m_subscriptions.erase(found);
    if (handler)
        handler(message);
}

void FirestoreClient::onTargetStatus(int targetId, const ListenStatus &status)
{
    const auto found = m_subscriptions.find(static_cast<SubscriptionId>(targetId));
    if (found == m_subscriptions.end())
        return;
    // Copied like the snapshot handler, since a status handler may cancel its subscription too.
    const StatusHandler handler = found->second.onStatus;
    if (handler)
        handler(status);
}

// One read or update in a form that can be sent twice. `start` runs once per attempt and so must
// leave what it captured intact, while at most one of `done` and `noToken` runs, and only once.
struct FirestoreClient::TokenCall
{
    /// Names the call in the log line of a retry.
    QString what;
    /// Starts the call on a context that carries the token; its answer goes to the Done given.
    std::function<void(std::unique_ptr<grpc::ClientContext>, UnaryCalls::Done)> start;
    /// The server's last answer.
    UnaryCalls::Done done;
    /// No call was made: there is no ID token, for this reason.
    std::function<void(const QString &)> noToken;
};

// Sends the call with an ID token, or without one when signed out. The first round passes
// `retried` as false; if the server answers UNAUTHENTICATED, a second round passes true, which
// also asks the token source for a refreshed token. Whatever the second round brings is final, so
// a token that keeps being refused costs two calls, not an endless loop.
void FirestoreClient::callWithToken(const std::shared_ptr<const TokenCall> &call, bool retried)
{
    const auto send = [this, call, retried](const std::optional<QString> &token) {
        call->start(m_channel->newContext(token),
                    [this, call, retried](const grpc::Status &status, const v1::Document &document) {
                        // Signed out there is no token to refresh, so the refusal goes straight to
                        // the caller.
                        if (status.error_code() == grpc::StatusCode::UNAUTHENTICATED && !retried
                            && m_tokens.isSignedIn()) {
                            qCInfo(lcFirestore).noquote()
                                << call->what << "refused the ID token; refreshing it and trying once more";
                            callWithToken(call, true);
                            return;
                        }
                        // Renewed before `done` runs, so that a call made from there already gets
                        // a fresh channel and does not wait for gRPC's reconnect pause.
                        if (status.error_code() == grpc::StatusCode::UNAVAILABLE)
                            m_channel->renew();
                        call->done(status, document);
                    });
    };
    if (!m_tokens.isSignedIn()) {
        // Signed out, the security rules decide what may still be read and written.
        later([send] { send(std::nullopt); });
        return;
    }
    // The token may arrive after this client is gone. `send` holds a bare `this`, so the guard has
    // to be checked before it is used.
    m_tokens.idToken(
        retried, [guard = QPointer<FirestoreClient>(this), call, send](const std::variant<QString, AuthError> &token) {
            if (!guard)
                return;
            if (const auto *error = std::get_if<AuthError>(&token))
                call->noToken(QStringLiteral("No ID token: %1").arg(error->message));
            else
                send(std::get<QString>(token));
        });
}

void FirestoreClient::sendUpdate(const std::shared_ptr<const v1::UpdateDocumentRequest> &request, const WriteDone &done)
{
    const QString name = QString::fromStdString(request->document().name());
    callWithToken(std::make_shared<const TokenCall>(TokenCall{
        QStringLiteral("Update"),
        [this, request](std::unique_ptr<grpc::ClientContext> context, const UnaryCalls::Done &answered) {
            // The channel is fetched at each start, not captured, so a second attempt uses
            // whichever one is current. The request is passed without being moved from, as that
            // attempt needs it again.
            m_unaryCalls->updateDocument(m_channel->channel(), std::move(context), *request, answered);
        },
        [name, done](const grpc::Status &status, const v1::Document &) {
            if (status.ok()) {
                done(WriteOutcome::Ok, QString());
                return;
            }
            const QString message = describeStatus(status);
            qCWarning(lcFirestore).noquote() << "Update of" << name << "failed:" << message;
            // Only a failed precondition is told apart, letting the caller see that its expected
            // update time no longer holds. Every other error, including a token refused twice,
            // counts as Failed.
            done(status.error_code() == grpc::StatusCode::FAILED_PRECONDITION ? WriteOutcome::PreconditionFailed
                                                                              : WriteOutcome::Failed,
                 message);
        },
        [done](const QString &error) {
            qCWarning(lcFirestore).noquote() << "Update not sent:" << error;
            done(WriteOutcome::Failed, error);
        },
    }));
}

void FirestoreClient::sendGet(const QString &name, const GetDone &done)
{
    callWithToken(std::make_shared<const TokenCall>(TokenCall{
        QStringLiteral("Reading ") + name,
        [this, name](std::unique_ptr<grpc::ClientContext> context, const UnaryCalls::Done &answered) {
            // Built anew for each attempt, because the request is moved into the call.
            v1::GetDocumentRequest request;
            request.set_name(name.toStdString());
            m_unaryCalls->getDocument(m_channel->channel(), std::move(context), std::move(request), answered);
        },
        [name, done](const grpc::Status &status, const v1::Document &document) {
            // A missing document is a valid answer to a read, not an error: the caller gets a
            // snapshot with `exists` false and a zero update time, and nothing is logged.
            if (status.error_code() == grpc::StatusCode::NOT_FOUND) {
                done(DocumentSnapshot{false, name, {}, {}});
                return;
            }
            if (!status.ok()) {
                const QString message = describeStatus(status);
                qCWarning(lcFirestore).noquote() << "Reading" << name << "failed:" << message;
                done(message);
                return;
            }
            // A successful call can still end in an error here, when the document cannot be
            // decoded.
            DecodedDocument decoded = decodeDocument(document);
            if (const auto *error = std::get_if<QString>(&decoded))
                done(*error);
            else
                done(std::get<DocumentSnapshot>(std::move(decoded)));
        },
        [done](const QString &error) { done(error); },
    }));
}

void FirestoreClient::later(std::function<void()> work)
{
    // Runs the work from the event loop of this object's thread. Qt discards queued calls when
    // their receiver is destroyed, so work may capture `this` without a guard, but its callbacks
    // then never run.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

std::unique_ptr<FirestoreService> makeFirestoreClient(IdTokenSource &tokens, const QString &projectId,
                                                      const QString &emulatorHost)
{
    // Created without a QObject parent, so the returned pointer is the only owner.
    return std::make_unique<FirestoreClient>(tokens, projectId, emulatorHost);
}

} // namespace larkboard
