/*
 * Turns the backend's version answer into a struct and orders version strings. parse accepts any
 * body by falling back to defaults, and compareVersions walks both strings in step, taking digit
 * runs through digitRun.
 */
#include "VersionManifest.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

VersionManifest VersionManifest::parse(const QByteArray &body)
{
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const auto text = [&](const QString &key, const QString &fallback) {
        const QJsonValue value = object.value(key);
        return value.isString() ? value.toString() : fallback;
    };
    return {text(u"latest_version"_s, u"1.0.0"_s).trimmed(),
            text(u"download_url"_s, QString()).trimmed(), text(u"release_notes"_s, QString())};
}

namespace {

bool isDigit(QChar c)
{
    // Only ASCII digits count; QChar's own test would also accept digits of other scripts.
    return c >= u'0' && c <= u'9';
}

// The digit run starting at `i` in `s`, without leading zeros; `i` moves past it.
QStringView digitRun(const QString &s, qsizetype &i)
{
    const qsizetype start = i;
    while (i < s.size() && isDigit(s[i]))
        ++i;
    qsizetype first = start;
    // The last digit stays even when it is zero: "007" gives "7" and "000" gives "0".
    while (first + 1 < i && s[first] == u'0')
        ++first;
    return QStringView(s).sliced(first, i - first);
}

} // namespace

int compareVersions(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            const QStringView x = digitRun(a, i);
            const QStringView y = digitRun(b, j);
            // Without leading zeros the longer run is the larger number, so "1.10" is above "1.9",
            // and no run is too long to compare.
            if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
            if (const int order = x.compare(y); order != 0) return order < 0 ? -1 : 1;
            continue;
        }
        if (a[i] != b[j]) return a[i].unicode() < b[j].unicode() ? -1 : 1;
        ++i;
        ++j;
    }
    // One string has run out: "1.0.1" is newer than "1.0".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}
