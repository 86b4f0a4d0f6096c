#pragma once

#include <QSettings>
#include <QString>
#include <optional>

// Strict typed reads: a value of the wrong type reads as missing, never as a guess.
namespace SettingsValues {
std::optional<bool> readFlag(const QSettings &settings, const QString &key);
std::optional<double> readReal(const QSettings &settings, const QString &key);
std::optional<QString> readText(const QSettings &settings, const QString &key);
// Whether the key already reads as this flag, number or text.
bool holds(const QSettings &settings, const QString &key, const QVariant &value);
} // namespace SettingsValues
