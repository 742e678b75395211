#pragma once

// A loopback relay in front of a real server, so that a test can break the network between the
// program and the server while the server itself stays up: cutAll() drops every connection
// at once, as a Wi-Fi that blinks would, and new connections are relayed again straight away.

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <utility>

namespace larkboard::test {

/// A loopback port where nothing listens: a connection there is refused at once, as when the
/// network is not up yet. A relay may open on it later, as the network coming back.
inline quint16 refusedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        qFatal("no loopback port to refuse");
    return probe.serverPort();
}

class TcpRelay : public QObject
{
public:
    /// Listens on `listenPort`, or on a free port when it is 0.
    explicit TcpRelay(quint16 serverPort, quint16 listenPort = 0)
        : m_serverPort(serverPort)
    {
        m_listener.listen(QHostAddress::LocalHost, listenPort);
        connect(&m_listener, &QTcpServer::newConnection, this, &TcpRelay::accept);
    }

    /// host:port that the program is to use instead of the server's.
    [[nodiscard]] QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_listener.serverPort()); }

    /// Drops every connection now, both sides.
    void cutAll()
    {
        const auto sockets = std::exchange(m_sockets, {});
        for (const QPointer<QTcpSocket> &socket : sockets) {
            if (socket) {
                socket->abort();
                socket->deleteLater();
            }
        }
    }

    [[nodiscard]] int connectionsRelayed() const { return m_relayed; }
    [[nodiscard]] bool isListening() const { return m_listener.isListening(); }

private:
    void accept()
    {
        while (QTcpSocket *client = m_listener.nextPendingConnection()) {
            auto *server = new QTcpSocket(this);
            client->setParent(this);
            m_sockets << client << server;
            ++m_relayed;
            const auto pipe = [](QTcpSocket *from, QTcpSocket *to) {
                connect(from, &QTcpSocket::readyRead, to, [from, to] {
                    if (to->state() == QAbstractSocket::ConnectedState)
                        to->write(from->readAll());
                });
                connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
            };
            pipe(client, server);
            pipe(server, client);
            // What the client sent before the server's side was up goes once it is.
            connect(server, &QTcpSocket::connected, client, [client, server] { server->write(client->readAll()); });
            server->connectToHost(QHostAddress::LocalHost, m_serverPort);
        }
    }

    quint16 m_serverPort;
    QTcpServer m_listener;
    QList<QPointer<QTcpSocket>> m_sockets;
    int m_relayed = 0;
};

} // namespace larkboard::test
