#pragma once

// Cloud Firestore as the rest of the program sees it: what FirestoreClient offers (its header
// tells how each call behaves), without gRPC. The program's client lives in a module opened at
// run time (FirestoreModule.h), so that gRPC, protobuf and their libraries are not loaded before
// the first frame; code above the platform layer only ever holds this interface.

#include "DocumentSnapshot.h"
#include "DocumentStore.h"
#include "ListenState.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace larkboard {

class IdTokenSource;

class FirestoreService : public DocumentStore
{
public:
    using SubscriptionId = quint64;
    using SnapshotHandler = std::function<void(const DocumentSnapshot &)>;
    using ErrorHandler = std::function<void(const QString &)>;
    using StatusHandler = std::function<void(const ListenStatus &)>;
    using ProxyFor = std::function<std::optional<QUrl>(const QUrl &server)>;

    virtual SubscriptionId listen(const QString &collection, const QString &documentId, SnapshotHandler onSnapshot,
                                  ErrorHandler onError = {}, StatusHandler onStatus = {})
        = 0;
    virtual void cancel(SubscriptionId subscription) = 0;
    [[nodiscard]] virtual ListenStatus status(SubscriptionId subscription) const = 0;
    [[nodiscard]] virtual int openStreamCount() const = 0;
    virtual void setProxy(ProxyFor proxyFor) = 0;
    virtual void connectAhead() = 0;
    virtual void closeIdleConnection() = 0;
    [[nodiscard]] virtual bool isConnected() const = 0;
    virtual void setHealthTimings(std::chrono::milliseconds quietInterval, std::chrono::milliseconds checkDeadline) = 0;
    [[nodiscard]] virtual QString documentName(const QString &collection, const QString &documentId) const = 0;
};

/// Makes the client for the user whose ID tokens `tokens` hands out (it must outlive the client),
/// for a project, on the emulator at `emulatorHost` or, when that is empty, on the production
/// service over TLS.
using FirestoreFactory = std::function<std::unique_ptr<FirestoreService>(
    IdTokenSource &tokens, const QString &projectId, const QString &emulatorHost)>;

} // namespace larkboard
