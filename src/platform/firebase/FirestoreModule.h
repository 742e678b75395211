#pragma once

// The program's Firestore client comes in a module of its own: gRPC, protobuf and abseil are some
// fifty shared libraries, and linked into the program they would be loaded and relocated before
// main, in front of the first frame. The module sits at a fixed place relative to the program (the
// build tree and the installation share it), never at a path taken from the environment, and it
// must come from the same build.
//
//   FirestoreModule::programPath()      where the running program's module is
//   FirestoreModule::open(path)         its factory, or why it could not be opened; the module
//                                       stays loaded for the rest of the process
//   OpeningFirestore                    the service while the module is opened in the background

#include "FirestoreService.h"

#include <QObject>
#include <QString>

#include <future>
#include <variant>

namespace larkboard {

class FirestoreModule
{
public:
    using Opened = std::variant<FirestoreFactory, QString>;

    /// The running program's module (needs the QCoreApplication, which knows the program's path).
    [[nodiscard]] static QString programPath();
    /// The module at `path` from the build it names, as a factory; otherwise a message that names
    /// the file and what went wrong.
    [[nodiscard]] static Opened open(const QString &path);
};

/// Firestore while its module is still being opened. startOpening() loads the module on a thread of
/// its own; the client is then built on the owner's thread, as soon as that thread's event loop
/// hears the module is ready, or at the first call that needs it (which waits for the module).
/// Until then a wish to connect ahead, a proxy and health timings are kept and handed over; there
/// are no subscriptions and no connection. When the module cannot be opened, `failed` hears why,
/// once, from the event loop, and the service stays without a client: nothing is watched or
/// written (writes and reads answer with that error).
///
/// The module is loaded only when asked: the dynamic loader's lock, held for the whole load, would
/// otherwise hold up the QML engine's own plugin loads while the first view compiles.
class OpeningFirestore : public QObject, public FirestoreService
{
    Q_OBJECT

public:
    OpeningFirestore(QString modulePath, IdTokenSource &tokens, QString projectId, QString emulatorHost,
                     std::function<void(const QString &error)> failed);
    ~OpeningFirestore() override;

    /// Starts loading the module, unless already started.
    void startOpening();

    SubscriptionId listen(const QString &collection, const QString &documentId, SnapshotHandler onSnapshot,
                          ErrorHandler onError = {}, StatusHandler onStatus = {}) override;
    void cancel(SubscriptionId subscription) override;
    [[nodiscard]] ListenStatus status(SubscriptionId subscription) const override;
    void updateField(const QString &collection, const QString &documentId, const QString &field, const Value &value,
                     std::optional<Timestamp> expectedUpdateTime, WriteDone done) override;
    void get(const QString &collection, const QString &documentId, GetDone done) override;
    [[nodiscard]] int openStreamCount() const override;
    void setProxy(ProxyFor proxyFor) override;
    void connectAhead() override;
    void closeIdleConnection() override;
    [[nodiscard]] bool isConnected() const override;
    void setHealthTimings(std::chrono::milliseconds quietInterval, std::chrono::milliseconds checkDeadline) override;
    [[nodiscard]] QString documentName(const QString &collection, const QString &documentId) const override;

private:
    /// The client, built now if the module is open (waiting for it if need be); null when the
    /// module could not be opened.
    FirestoreService *client() const;
    /// Says the module's error once, from the event loop.
    void reportFailure(const QString &error) const;

    QString m_modulePath;
    IdTokenSource &m_tokens;
    QString m_projectId;
    QString m_emulatorHost;
    std::function<void(const QString &)> m_failed;
    // Resolved at the first need, which may be a const question.
    mutable std::future<FirestoreModule::Opened> m_opening;
    mutable bool m_resolved = false;
    mutable std::unique_ptr<FirestoreService> m_client;
    // Kept for the client until it exists.
    ProxyFor m_proxyFor;
    std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>> m_healthTimings;
    bool m_connectAhead = false;
};

} // namespace larkboard
