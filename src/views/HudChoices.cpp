/*
 * Builds the lists for QML by turning each enumeration case or preset into a map whose keys a
 * delegate reads by name.
 */
#include "HudChoices.h"

#include "core/AIMode.h"
#include "core/HUDTab.h"

using namespace Qt::StringLiterals;

QVariantList HudChoices::modes() const
{
    QVariantList list;
    // The case is stored as an int, so scripts handle it as a plain number.
    for (AIMode mode : AIModes::allCases())
        list.append(QVariantMap{{u"mode"_s, int(mode)}, {u"title"_s, AIModes::rawValue(mode)}});
    return list;
}

QVariantList HudChoices::tabs() const
{
    QVariantList list;
    for (HUDTab tab : HUDTabs::allCases())
        list.append(QVariantMap{{u"tab"_s, int(tab)}, {u"title"_s, HUDTabs::rawValue(tab)}});
    return list;
}

QVariantList HudChoices::quickPresets() const
{
    QVariantList list;
    for (const ContextPreset &preset : AIModes::quickPresets())
        list.append(QVariantMap{{u"title"_s, preset.title}, {u"context"_s, preset.context}});
    return list;
}
