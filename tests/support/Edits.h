#pragma once

#include "platform/firebase/FirestoreValue.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// The one-change copies tests make of their fixtures: a settings file's keys with one value set or
// one key gone, a document's fields with one field set or removed.

namespace larkboard::test {

/// Settings keys and their texts, in the order a file lists them.
using SettingsTexts = QList<QPair<QString, QString>>;

/// The keys with `key` set to `value`, in its place; added at the end when absent.
inline SettingsTexts with(SettingsTexts keys, const QString &key, const QString &value)
{
    for (auto &pair : keys) {
        if (pair.first == key) {
            pair.second = value;
            return keys;
        }
    }
    keys.append({key, value});
    return keys;
}

/// The keys without `key`.
inline SettingsTexts without(SettingsTexts keys, const QString &key)
{
    keys.removeIf([&key](const auto &pair) { return pair.first == key; });
    return keys;
}

/// The fields with `name` set to `value`, or removed when there is none.
inline ValueMap with(ValueMap fields, const QString &name, std::optional<Value> value)
{
    if (value)
        fields.insert(name, *value);
    else
        fields.remove(name);
    return fields;
}

} // namespace larkboard::test
