#include "ConnectivityProbe.h"

namespace larkboard {

ConnectivityProbe::ConnectivityProbe(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(kAttemptInterval);
    connect(&m_timer, &QTimer::timeout, this, &ConnectivityProbe::attempt);
    connect(&m_socket, &QTcpSocket::connected, this, &ConnectivityProbe::onConnected);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &ConnectivityProbe::onFailed);
}

void ConnectivityProbe::start(const QString &host, quint16 port)
{
    stop();
    m_host = host;
    m_port = port;
    m_sawFailure = false;
    m_timer.start();
    attempt();
}

void ConnectivityProbe::stop()
{
    m_timer.stop();
    m_socket.abort();
}

void ConnectivityProbe::attempt()
{
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        if (m_attemptStarted.elapsed() < kAttemptTimeout.count())
            return; // still trying: a slow network gets its time
        m_socket.abort();
        m_sawFailure = true;
    }
    m_attemptStarted.start();
    m_socket.connectToHost(m_host, m_port);
}

void ConnectivityProbe::onConnected()
{
    m_socket.abort();
    if (!m_sawFailure || !m_timer.isActive())
        return;
    stop();
    emit returned();
}

void ConnectivityProbe::onFailed()
{
    // Refused, unreachable, no such host: the socket is unconnected again and the next tick
    // tries anew.
    m_sawFailure = true;
}

} // namespace larkboard
