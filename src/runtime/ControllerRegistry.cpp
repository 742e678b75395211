/*
 * Holds the controllers in a vector in registration order and finds them by a linear scan on the
 * exact type, so one registered as a derived class is not found under its base.
 */
#include "ControllerRegistry.h"

namespace larkboard {

ControllerRegistry::~ControllerRegistry()
{
    // Later controllers hold references to earlier ones, so they go first.
    while (!m_entries.empty())
        m_entries.pop_back();
}

QStringList ControllerRegistry::registrationOrder() const
{
    QStringList names;
    for (const Entry &entry : m_entries)
        names << QString::fromLatin1(entry.controller->metaObject()->className()).section(QStringLiteral("::"), -1);
    return names;
}

Controller *ControllerRegistry::find(std::type_index type) const noexcept
{
    for (const Entry &entry : m_entries) {
        if (entry.type == type)
            return entry.controller.get();
    }
    return nullptr;
}

Controller &ControllerRegistry::registerAndStart(std::type_index type, std::unique_ptr<Controller> controller)
{
    Controller *registered = controller.get();
    // The entry goes in before onInit runs, so a lookup made inside that hook already finds this
    // instance; the raw pointer survives any reallocation of the vector.
    m_entries.push_back(Entry{type, std::move(controller)});
    registered->onInit();
    return *registered;
}

void ControllerRegistry::throwMissing(const char *typeName)
{
    throw RegistryError(std::string("no controller of type ") + typeName + " is registered");
}

} // namespace larkboard
