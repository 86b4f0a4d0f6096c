#pragma once

#include <QList>
#include "MerrowTypes.h"
#include <QString>
#include <optional>


using MerrowTypes::HUDTab;

namespace HUDTabs {
QString rawValue(HUDTab tab);
std::optional<HUDTab> fromRawValue(const QString &raw);
QList<HUDTab> allCases();
} // namespace HUDTabs
