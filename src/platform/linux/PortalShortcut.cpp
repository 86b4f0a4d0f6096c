/*
 * Streams a shortcut to and from D-Bus as one structure, the id followed by the property map, and
 * registers the types with Qt so that they can travel inside messages.
 */
#include "PortalShortcut.h"

#include <QDBusMetaType>

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    // Must read the fields in the order the writing operator puts them.
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void registerPortalShortcutTypes()
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();
    // Methods that take the list by this name find its type through it.
    qRegisterMetaType<PortalShortcutList>("PortalShortcutList");
}
