#include "PlatformReports.h"

#include "ConsoleLog.h"
#include "platform/KeyValueStore.h"

namespace larkboard {

void reportStoreWriteFailures(KeyValueStore &store)
{
    QObject::connect(&store, &KeyValueStore::writeFailed, &store,
                     [](const QString &error) { consoleLine(QStringLiteral("store write failed: ") + error); });
}

} // namespace larkboard
