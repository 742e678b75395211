#pragma once

// Cloud Firestore for the program: live subscriptions to single documents, a masked update of
// one field, and reading one document, on behalf of the user whose ID tokens the token source
// (the program's AuthClient) hands out.
//
//   FirestoreClient(IdTokenSource &, projectId, emulatorHost /* "" = production TLS */, parent)
//       the token source must outlive it; destroying the client stops its streams and calls
//       (never from inside one of its own handlers: use deleteLater() there)
//   SubscriptionId listen(collection, documentId, onSnapshot(const DocumentSnapshot &),
//                         onError(const QString &) = {}, onStatus(const ListenStatus &) = {})
//       onSnapshot gets the current content first, then the whole content after every
//       change; exists is false while there is no document (never created, deleted, or no
//       longer readable). A broken stream comes back by itself and the subscriber never gets
//       the same document state twice in a row. onError, if given, hears once that the
//       subscription ended for good (a read the security rules refuse, a malformed path);
//       passing errors are only logged. onStatus, if given, hears every change of how far the
//       figures can be trusted (ListenState.h): a subscription starts Connecting, becomes Live
//       when the server confirms the document's state, Reconnecting while the stream is broken
//       or has stopped answering, Refused just before onError. A status change and the
//       snapshot it comes with arrive in the same turn of the event loop.
//   ListenStatus status(SubscriptionId) const     the current one; Refused once it has ended
//   void cancel(SubscriptionId)
//   void updateField(collection, documentId, field, value, expectedUpdateTime,
//                    done(WriteOutcome, QString errorMessage))
//       replaces one top-level field of an existing document; with expectedUpdateTime the
//       write only happens if the document was last written at that time.
//   void get(collection, documentId, done(variant<DocumentSnapshot, QString error>))
//       an update or a read that the server refuses as UNAUTHENTICATED is made once more with a
//       freshly refreshed token, and answered from that second attempt.
//   int openStreamCount() const          Listen streams open now (0 or 1)
//   void connectAhead()
//       starts connecting to the server now, for a subscription known to follow soon (a
//       remembered account signing in), so that its Listen finds the connection ready.
//   bool isConnected() const             a connection to the server is ready for calls now
//
// Everything is called on, and answers on, the thread that owns the client; gRPC's threads
// only hand results over. Passwords and tokens never reach a log line or an error message.

#include "DocumentSnapshot.h"
#include "FirestoreService.h"
#include "FirestoreValue.h"
#include "WatchStreamCallback.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace google::firestore::v1 {
class UpdateDocumentRequest;
}

namespace larkboard {

class FirestoreChannel;
class IdTokenSource;
class UnaryCalls;
class WatchStream;

/// Reads, watches and updates Cloud Firestore documents over gRPC.
class FirestoreClient : public QObject, public FirestoreService, private WatchStreamCallback
{
    Q_OBJECT

public:
    FirestoreClient(IdTokenSource &tokens, const QString &projectId, const QString &emulatorHost,
                    QObject *parent = nullptr);
    ~FirestoreClient() override;

    SubscriptionId listen(const QString &collection, const QString &documentId, SnapshotHandler onSnapshot,
                          ErrorHandler onError = {}, StatusHandler onStatus = {}) override;
    void cancel(SubscriptionId subscription) override;
    [[nodiscard]] ListenStatus status(SubscriptionId subscription) const override;
    void updateField(const QString &collection, const QString &documentId, const QString &field, const Value &value,
                     std::optional<Timestamp> expectedUpdateTime, WriteDone done) override;
    void get(const QString &collection, const QString &documentId, GetDone done) override;

    [[nodiscard]] int openStreamCount() const override;
    /// The proxy for the connection to the server (see FirestoreChannel::setProxy); set before the
    /// first call or connectAhead().
    void setProxy(ProxyFor proxyFor) override;
    void connectAhead() override;
    /// Lets go of a connection nothing uses, such as one opened ahead for a sign-in that failed:
    /// the next call connects again. A Listen call keeps its connection.
    void closeIdleConnection() override;
    [[nodiscard]] bool isConnected() const override;
    /// For tests: how soon a quiet stream is checked, and how long the check may take.
    void setHealthTimings(std::chrono::milliseconds quietInterval, std::chrono::milliseconds checkDeadline) override;
    /// projects/{project}/databases/(default)/documents/{collection}/{documentId}
    [[nodiscard]] QString documentName(const QString &collection, const QString &documentId) const override;

private:
    struct Subscription
    {
        SnapshotHandler onSnapshot;
        ErrorHandler onError;
        StatusHandler onStatus;
    };

    void onSnapshot(int targetId, const DocumentSnapshot &snapshot) override;
    void onTargetFailed(int targetId, const QString &message) override;
    void onTargetStatus(int targetId, const ListenStatus &status) override;

    /// One unary call as callWithToken() makes it; defined with the calls.
    struct TokenCall;
    /// Makes the call with the ID token (none when signed out). When the server refuses a
    /// signed-in call as UNAUTHENTICATED, a fresh token is asked for and the call made once more.
    void callWithToken(const std::shared_ptr<const TokenCall> &call, bool retried = false);
    void sendUpdate(const std::shared_ptr<const google::firestore::v1::UpdateDocumentRequest> &request,
                    const WriteDone &done);
    void sendGet(const QString &name, const GetDone &done);
    /// Calls `work` as a later event, so that no answer ever arrives during the call.
    void later(std::function<void()> work);

    IdTokenSource &m_tokens;
    std::unique_ptr<FirestoreChannel> m_channel;
    std::unique_ptr<WatchStream> m_watch;
    std::unique_ptr<UnaryCalls> m_unaryCalls;
    std::map<SubscriptionId, Subscription> m_subscriptions;
    SubscriptionId m_lastSubscription = 0;
};

/// The FirestoreFactory that builds this client in the caller's own process: the tests', and the
/// program's through its module.
[[nodiscard]] std::unique_ptr<FirestoreService> makeFirestoreClient(IdTokenSource &tokens, const QString &projectId,
                                                                    const QString &emulatorHost);

} // namespace larkboard
