/*
 * Gives the tab enumeration a short name and declares its conversions to and from text.
 */
#pragma once

#include "MerrowTypes.h"
#include <QList>
#include <QString>
#include <optional>

using HUDTab = MerrowTypes::HUDTab;

namespace HUDTabs {
QString rawValue(HUDTab tab);
std::optional<HUDTab> fromRawValue(const QString &raw);
QList<HUDTab> allCases();
} // namespace HUDTabs
