#pragma once

#include "ContextPreset.h"

#include "MerrowTypes.h"
#include <QList>
#include <QString>
#include <optional>

using AIMode = MerrowTypes::AIMode;

namespace AIModes {
QString rawValue(AIMode mode);
std::optional<AIMode> fromRawValue(const QString &raw);
QList<AIMode> allCases();

// The four presets shared by every mode; built once, so ids are stable for the run.
const QList<ContextPreset> &quickPresets();

// Introduction, then the optional context block, then the mode's rules text.
QString basePrompt(AIMode mode, const QString &context);
} // namespace AIModes
