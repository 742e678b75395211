/*
 * Forwards the store's write failures to the console log, over a connection that lives as long as
 * the store.
 */
#include "PlatformReports.h"

#include "platform/KeyValueStore.h"
#include "runtime/ConsoleLog.h"

namespace larkboard {

void reportStoreWriteFailures(KeyValueStore &store)
{
    QObject::connect(&store, &KeyValueStore::writeFailed, &store,
                     [](const QString &error) { consoleLine(QStringLiteral("store write failed: ") + error); });
}

} // namespace larkboard
