/*
 * Reads settings as a flag, a number or text, giving nullopt when the stored value is missing or
 * does not fit. An INI file hands plain values back as strings, so the flag and number readers
 * parse text as well. holds() compares through the same readers.
 */
#include "SettingsValues.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace SettingsValues {

std::optional<bool> readFlag(const QSettings &settings, const QString &key)
{
    const QVariant v = settings.value(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Only 0 and 1 count as flags; a stored 2 reads as missing, not as true.
        if (v.toLongLong() == 0 || v.toLongLong() == 1) return v.toLongLong() == 1;
        return std::nullopt;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed().toLower();
        if (s == u"true"_s || s == u"1"_s) return true;
        if (s == u"false"_s || s == u"0"_s) return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> readReal(const QSettings &settings, const QString &key)
{
    const QVariant v = settings.value(key);
    bool ok = false;
    double d = 0;
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        d = v.toDouble(&ok);
        break;
    case QMetaType::QString:
        d = v.toString().trimmed().toDouble(&ok);
        break;
    default:
        return std::nullopt;
    }
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<QString> readText(const QSettings &settings, const QString &key)
{
    const QVariant v = settings.value(key);
    // An INI value with an unquoted comma comes back as a string list and so reads as missing.
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

bool holds(const QSettings &settings, const QString &key, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        // A stored "1" equals true, but a missing key does not equal false, because an empty
        // optional differs from every value.
        return readFlag(settings, key) == value.toBool();
    case QMetaType::Double:
        return readReal(settings, key) == value.toDouble();
    case QMetaType::QString:
        return readText(settings, key) == value.toString();
    default:
        // Other types, int among them, report false even when the key holds that very value.
        return false;
    }
}

} // namespace SettingsValues
