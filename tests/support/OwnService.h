#pragma once

// A service of one test's own (the Firestore emulator, the sales service), started through
// scripts/services.py with a private state folder on a fixed port, so that a test may kill,
// pause and restart it without disturbing the instance the other tests share. Needs
// LARKBOARD_SERVICES_SCRIPT and LARKBOARD_PYTHON defined by the build.

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <utility>

namespace larkboard::test {

class OwnService
{
public:
    /// name as services.py knows it: "firestore", "sales".
    explicit OwnService(QString name)
        : m_name(std::move(name))
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost))
            m_port = probe.serverPort();
    }

    OwnService(const OwnService &) = delete;
    OwnService &operator=(const OwnService &) = delete;

    ~OwnService()
    {
        if (m_running)
            services({QStringLiteral("stop")});
    }

    /// host:port, the same across restarts.
    [[nodiscard]] QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    [[nodiscard]] int port() const { return m_port; }

    /// Starts it and waits until it is ready; the event loop keeps running meanwhile.
    [[nodiscard]] bool start()
    {
        m_running = services({QStringLiteral("start"), QStringLiteral("--port"), QString::number(m_port)});
        return m_running;
    }

    /// SIGKILL, not a polite stop: the server vanishes without closing its connections.
    [[nodiscard]] bool kill()
    {
        if (!signalAll(SIGKILL))
            return false;
        m_running = false;
        return services({QStringLiteral("stop")}); // clears the state files
    }

    /// SIGSTOP: the port still accepts connections, but nothing answers: a hanging server.
    [[nodiscard]] bool pause() { return signalAll(SIGSTOP); }
    [[nodiscard]] bool resume() { return signalAll(SIGCONT); }

private:
    bool signalAll(int signal)
    {
        QFile groups(m_state.filePath(m_name + QStringLiteral(".pid")));
        if (!groups.open(QIODevice::ReadOnly))
            return false;
        bool any = false;
        const QList<QByteArray> ids = groups.readAll().split('\n');
        for (const QByteArray &id : ids) {
            if (const int group = id.trimmed().toInt(); group > 0)
                any = ::kill(-group, signal) == 0 || any;
        }
        return any;
    }

    bool services(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList all{QStringLiteral(LARKBOARD_SERVICES_SCRIPT), arguments.first(), m_name, QStringLiteral("--state"),
                        m_state.path()};
        all << arguments.mid(1);
        process.start(QStringLiteral(LARKBOARD_PYTHON), all);
        const bool finished = QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 150000);
        const QByteArray output = process.readAll();
        if (!finished || process.exitCode() != 0) {
            qWarning().noquote() << "services.py" << all.mid(1).join(u' ') << "failed:" << output;
            return false;
        }
        return true;
    }

    QString m_name;
    QTemporaryDir m_state;
    int m_port = 0;
    bool m_running = false;
};

} // namespace larkboard::test
