#pragma once

// A Firestore emulator of one test's own, started through scripts/services.py with a private
// state folder, so that a test may kill and restart it without disturbing the emulator the other
// tests share. Needs LARKBOARD_SERVICES_SCRIPT and LARKBOARD_PYTHON defined by the build.

#include <QDebug>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace larkboard::test {

class OwnFirestoreEmulator
{
public:
    OwnFirestoreEmulator()
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost))
            m_port = probe.serverPort();
    }

    OwnFirestoreEmulator(const OwnFirestoreEmulator &) = delete;
    OwnFirestoreEmulator &operator=(const OwnFirestoreEmulator &) = delete;

    ~OwnFirestoreEmulator()
    {
        if (m_running)
            services({QStringLiteral("stop")});
    }

    /// host:port, the same across restarts.
    [[nodiscard]] QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    /// Starts it and waits until it is ready; the event loop keeps running meanwhile.
    [[nodiscard]] bool start()
    {
        m_running = services({QStringLiteral("start"), QStringLiteral("--port"), QString::number(m_port)});
        return m_running;
    }

    /// SIGKILL, not a polite stop: the server vanishes without closing its streams.
    [[nodiscard]] bool kill()
    {
        QFile groups(m_state.filePath(QStringLiteral("firestore.pid")));
        if (!groups.open(QIODevice::ReadOnly))
            return false;
        const QList<QByteArray> ids = groups.readAll().split('\n');
        for (const QByteArray &id : ids) {
            if (const int group = id.trimmed().toInt(); group > 0)
                ::kill(-group, SIGKILL);
        }
        m_running = false;
        return services({QStringLiteral("stop")}); // clears the state files
    }

private:
    bool services(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        QStringList all{QStringLiteral(LARKBOARD_SERVICES_SCRIPT), arguments.first(), QStringLiteral("firestore"),
                        QStringLiteral("--state"), m_state.path()};
        all << arguments.mid(1);
        process.start(QStringLiteral(LARKBOARD_PYTHON), all);
        const bool finished =
            QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 150000);
        const QByteArray output = process.readAll();
        if (!finished || process.exitCode() != 0) {
            qWarning().noquote() << "services.py" << all.mid(1).join(u' ') << "failed:" << output;
            return false;
        }
        return true;
    }

    QTemporaryDir m_state;
    int m_port = 0;
    bool m_running = false;
};

} // namespace larkboard::test
