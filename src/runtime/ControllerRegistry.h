#pragma once

#include "Controller.h"

#include <QStringList>

#include <concepts>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <vector>

namespace larkboard {

/// Raised by ControllerRegistry::lookup when no controller of the asked type is registered.
class RegistryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// One live instance per controller type for the whole run. The registry owns what it registers
/// and never replaces or removes an entry.
class ControllerRegistry
{
public:
    ControllerRegistry() = default;
    ControllerRegistry(const ControllerRegistry &) = delete;
    ControllerRegistry &operator=(const ControllerRegistry &) = delete;
    ~ControllerRegistry();

    /// Returns the registered instance of T. With none registered, the offered instance is
    /// registered, started (its onInit runs before this returns) and returned; otherwise the
    /// offered instance is dropped without being started.
    template<std::derived_from<Controller> T>
    T &obtain(std::unique_ptr<T> offered)
    {
        if (Controller *existing = find(typeid(T)))
            return static_cast<T &>(*existing);
        return static_cast<T &>(registerAndStart(typeid(T), std::move(offered)));
    }

    /// Returns the registered instance of T, or raises RegistryError naming T.
    template<std::derived_from<Controller> T>
    [[nodiscard]] T &lookup() const
    {
        if (Controller *existing = find(typeid(T)))
            return static_cast<T &>(*existing);
        throwMissing(T::staticMetaObject.className());
    }

    /// The registered instance of T, or nullptr; for code that may run before T exists.
    template<std::derived_from<Controller> T>
    [[nodiscard]] T *tryLookup() const noexcept
    {
        return static_cast<T *>(find(typeid(T)));
    }

    /// Class names of the registered controllers, in registration order.
    [[nodiscard]] QStringList registrationOrder() const;

private:
    struct Entry
    {
        std::type_index type;
        std::unique_ptr<Controller> controller;
    };

    [[nodiscard]] Controller *find(std::type_index type) const noexcept;
    Controller &registerAndStart(std::type_index type, std::unique_ptr<Controller> controller);
    [[noreturn]] static void throwMissing(const char *typeName);

    std::vector<Entry> m_entries;
};

} // namespace larkboard
