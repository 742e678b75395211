#pragma once

#include <QString>
#include <QUrl>

#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace larkboard {

/// Owns the gRPC channel to Cloud Firestore (TLS to the production host, or plain to the
/// emulator) and prepares call contexts with the metadata the service expects. A channel that
/// saw its server go away is replaced, not reused: gRPC's own reconnect back-off would delay
/// the first good call after the server returns by many seconds.
class FirestoreChannel
{
public:
    /// An empty emulator host means production.
    FirestoreChannel(const QString &projectId, QString emulatorHost);
    FirestoreChannel(const FirestoreChannel &) = delete;
    FirestoreChannel &operator=(const FirestoreChannel &) = delete;
    ~FirestoreChannel();

    /// The current channel, created on first use.
    [[nodiscard]] std::shared_ptr<grpc::Channel> channel();
    /// Starts connecting to the server now (TCP, then HTTP/2), so that the first call finds the
    /// connection ready; gRPC connects on its own threads. The connection is the one later
    /// calls use: nothing is opened that would not be opened anyway.
    void connectAhead();
    /// Whether the current channel has a connection ready for calls now.
    [[nodiscard]] bool isConnected() const;
    /// The next channel() is a fresh one; calls on the old one finish on it.
    void renew();
    /// Connections go through the proxy this answers for the server's address (http://host:port of
    /// the emulator, https://host:port in production), or directly when it answers nothing; without
    /// it gRPC reads the proxy variables of the environment by itself. Channels made after the
    /// call follow it.
    void setProxy(std::function<std::optional<QUrl>(const QUrl &server)> proxyFor);
    /// The server's host and port, for watching whether it can be reached.
    [[nodiscard]] std::pair<QString, quint16> serverAddress() const;

    /// A context carrying the ID token (none when signed out) and the database's routing headers.
    [[nodiscard]] std::unique_ptr<grpc::ClientContext> newContext(const std::optional<QString> &idToken) const;

    /// projects/{project}/databases/(default)
    [[nodiscard]] const QString &databaseName() const { return m_databaseName; }
    /// {databaseName}/documents/{collection}/{documentId}
    [[nodiscard]] QString documentName(const QString &collection, const QString &documentId) const;

private:
    [[nodiscard]] std::shared_ptr<grpc::Channel> createChannel() const;

    QString m_emulatorHost;
    QString m_databaseName;
    std::function<std::optional<QUrl>(const QUrl &)> m_proxyFor;
    std::shared_ptr<grpc::Channel> m_channel;
    /// Only with the start-up trace on: waits for the first channel's connection, then ends.
    std::thread m_firstConnectionWatch;
};

} // namespace larkboard
