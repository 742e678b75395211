#pragma once

namespace larkboard {

class KeyValueStore;

/// The platform services report through signals and return values; these connections turn the
/// reports the console log shows into its lines.

/// "store write failed: <error>" for every background rewrite of the store file that fails.
void reportStoreWriteFailures(KeyValueStore &store);

} // namespace larkboard
