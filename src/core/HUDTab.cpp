/*
 * Maps the HUD tabs to fixed texts and back; the reverse lookup searches with the forward one, so
 * the two directions cannot disagree.
 */
#include "HUDTab.h"

using namespace Qt::StringLiterals;

namespace HUDTabs {

QString rawValue(HUDTab tab)
{
    switch (tab) {
    case HUDTab::AiAssistant:
        return u"AI"_s;
    case HUDTab::LiveChat:
        return u"Phone Sync"_s;
    case HUDTab::StealthWeb:
        return u"Browser"_s;
    }
    // Reached only by a number cast to HUDTab that names no tab.
    return {};
}

std::optional<HUDTab> fromRawValue(const QString &raw)
{
    for (HUDTab tab : allCases())
        if (rawValue(tab) == raw) return tab;
    return std::nullopt;
}

QList<HUDTab> allCases()
{
    return {HUDTab::AiAssistant, HUDTab::LiveChat, HUDTab::StealthWeb};
}

} // namespace HUDTabs
