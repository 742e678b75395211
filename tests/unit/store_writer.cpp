// Rewrites the key-value store as fast as it can, for the crash-safety test: each object holds a
// counter and a padding derived from it, so a reader can tell a whole object from a torn one.
#include "platform/KeyValueStore.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: store_writer FILE\n", stderr);
        return 2;
    }
    larkboard::KeyValueStore store(QString::fromLocal8Bit(argv[1]));
    if (const auto error = store.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(*error));
        return 1;
    }
    qint64 counter = store.read(QStringLiteral("record")).toObject().value(QStringLiteral("counter")).toInteger();
    std::puts("ready");
    std::fflush(stdout);
    for (;;) {
        ++counter;
        const QJsonObject record{{QStringLiteral("counter"), counter},
                                 {QStringLiteral("padding"), QString::number(counter).repeated(2000)}};
        store.write(QStringLiteral("record"), record);
        store.waitForWrites();
    }
}
