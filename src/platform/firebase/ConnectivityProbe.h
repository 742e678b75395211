#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace larkboard {

/// Notices that a server which could not be reached accepts connections again, so that a
/// waiting reconnection need not sit out the rest of its back-off pause.
///
/// It opens a plain TCP connection to the server's address every half second and closes it at
/// once. It reports `returned` once, only after it has seen an attempt fail and a later one
/// succeed: a server that accepts connections but fails the calls never makes an attempt fail,
/// so it can never cut a pause short and turn the back-off into a tight loop.
class ConnectivityProbe : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kAttemptInterval{500};
    /// A connection still pending after this long counts as failed (packets dropped).
    static constexpr std::chrono::milliseconds kAttemptTimeout{2000};

    explicit ConnectivityProbe(QObject *parent = nullptr);

    /// Watches this address from now on, forgetting what earlier attempts showed.
    void start(const QString &host, quint16 port);
    void stop();
    [[nodiscard]] bool isRunning() const { return m_timer.isActive(); }

signals:
    void returned();

private:
    void attempt();
    void onConnected();
    void onFailed();

    QString m_host;
    quint16 m_port = 0;
    QTcpSocket m_socket;
    QTimer m_timer;
    QElapsedTimer m_attemptStarted;
    bool m_sawFailure = false;
};

} // namespace larkboard
