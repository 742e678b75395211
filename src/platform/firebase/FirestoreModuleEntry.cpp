// The Firestore module's two entry points; everything else in it stays private to it.

#include "FirestoreModuleEntry.h"
#include "FirestoreClient.h"

extern "C" {

Q_DECL_EXPORT const char *larkboard_firestore_module_build()
{
    return larkboard::kFirestoreModuleBuild;
}

Q_DECL_EXPORT larkboard::FirestoreService *larkboard_firestore_module_make(larkboard::IdTokenSource *tokens,
                                                                           const QString *projectId,
                                                                           const QString *emulatorHost)
{
    return larkboard::makeFirestoreClient(*tokens, *projectId, *emulatorHost).release();
}
}
