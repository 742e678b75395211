#pragma once

// The requests the recording sales-history service (tools/sales_service.py --record, started by
// the CTest fixture) has received, read back from its record file.

#include "TestContext.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>

namespace larkboard::test {

struct RecordedRequest
{
    QByteArray requestLine;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    /// The values of every header of that name, in the order sent.
    [[nodiscard]] QList<QByteArray> values(const QByteArray &name) const
    {
        QList<QByteArray> found;
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                found.append(value);
        }
        return found;
    }
};

/// An environment variable the fixture sets; the test cannot run without it.
inline QString salesEnvironment(const char *name)
{
    const QString value = QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(name));
    if (value.isEmpty())
        qFatal("%s is not set: run this test through CTest, which starts the sales service", name);
    return value;
}

/// Every request recorded so far, in the order the service read them.
inline QList<RecordedRequest> recordedSalesRequests()
{
    QFile file(salesEnvironment("LARKBOARD_TEST_SALES_RECORD"));
    QList<RecordedRequest> requests;
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        RecordedRequest request;
        request.requestLine = entry.value(QStringLiteral("requestLine")).toString().toLatin1();
        for (const QJsonValue &header : entry.value(QStringLiteral("headers")).toArray())
            request.headers.append({header[0].toString().toLatin1(), header[1].toString().toLatin1()});
        request.body = QByteArray::fromBase64(entry.value(QStringLiteral("body")).toString().toLatin1());
        requests.append(request);
    }
    return requests;
}

/// Settings that point at the fixture's service with its token.
inline Settings recordingServiceSettings()
{
    Settings settings = validTestSettings();
    settings.salesHost = salesEnvironment("LARKBOARD_TEST_SALES_HOST");
    settings.salesPort = salesEnvironment("LARKBOARD_TEST_SALES_PORT").toInt();
    settings.salesToken = salesEnvironment("LARKBOARD_SALES_TOKEN");
    return settings;
}

} // namespace larkboard::test
