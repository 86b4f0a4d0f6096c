#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLatin1StringView>

// The line protocol between the HUD and merrow-browser: one JSON object per line, the
// HUD's commands on the helper's standard input, the helper's reports on its standard
// output. A command names itself in "command", a report in "event".
namespace BrowserProtocol {

using namespace Qt::StringLiterals;

// HUD to helper.
inline constexpr QLatin1StringView Place = "place"_L1;     // x, y, width, height
inline constexpr QLatin1StringView Load = "load"_L1;       // url
inline constexpr QLatin1StringView Back = "back"_L1;
inline constexpr QLatin1StringView Forward = "forward"_L1;

// Helper to HUD.
inline constexpr QLatin1StringView Started = "started"_L1;   // canGoBack, canGoForward
inline constexpr QLatin1StringView Finished = "finished"_L1; // url, canGoBack, canGoForward
inline constexpr QLatin1StringView Failed = "failed"_L1;
inline constexpr QLatin1StringView Title = "title"_L1;       // title

inline QByteArray line(QLatin1StringView kindKey, QLatin1StringView kind, QJsonObject fields = {})
{
    fields.insert(kindKey, kind);
    return QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';
}

inline QByteArray command(QLatin1StringView name, const QJsonObject &fields = {})
{
    return line("command"_L1, name, fields);
}

inline QByteArray event(QLatin1StringView name, const QJsonObject &fields = {})
{
    return line("event"_L1, name, fields);
}

// Splits complete lines off the front of `buffer`; anything that is not a JSON object
// (a stray log line) is skipped.
template <class Handle> void takeLines(QByteArray &buffer, Handle &&handle)
{
    qsizetype end;
    while ((end = buffer.indexOf('\n')) >= 0) {
        const QJsonDocument document = QJsonDocument::fromJson(buffer.left(end));
        buffer.remove(0, end + 1);
        if (document.isObject()) handle(document.object());
    }
}

} // namespace BrowserProtocol
