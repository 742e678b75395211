#pragma once

// What the program and its Firestore module agree on: the two functions the module exports and
// the build both must come from (the version and this interface's own number, raised whenever
// FirestoreService or these functions change).

#include <QString>

namespace larkboard {

class FirestoreService;
class IdTokenSource;

inline constexpr char kFirestoreModuleBuild[] = LARKBOARD_FIRESTORE_MODULE_BUILD;
inline constexpr char kFirestoreModuleBuildSymbol[] = "larkboard_firestore_module_build";
inline constexpr char kFirestoreModuleMakeSymbol[] = "larkboard_firestore_module_make";

using FirestoreModuleBuildFunction = const char *(*)();
/// A new client the caller owns, built as makeFirestoreClient() builds it.
using FirestoreModuleMakeFunction
    = FirestoreService *(*)(IdTokenSource *tokens, const QString *projectId, const QString *emulatorHost);

} // namespace larkboard
