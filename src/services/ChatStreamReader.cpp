/*
 * Turns the bytes of a chat answer into lines and each line into its meaning. StreamLineReader
 * keeps the unfinished tail between calls, so feed() is called for each arrival and takeRest()
 * once at the end. Reading a line keeps no state: it yields text, an error, the end mark or Skip.
 */
#include "ChatStreamReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

QList<QByteArray> StreamLineReader::feed(const QByteArray &bytes)
{
    m_pending += bytes;
    QList<QByteArray> lines;
    qsizetype start = 0;
    // Fed "a\r" and then "\nb", the first call returns nothing and the second returns "a", leaving
    // "b" pending.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (c != '\n' && c != '\r') continue;
        // A "\r" at the very end may be the first half of "\r\n": wait for more.
        if (c == '\r' && i + 1 == m_pending.size()) break;
        lines.append(m_pending.sliced(start, i - start));
        if (c == '\r' && m_pending.at(i + 1) == '\n') ++i;
        start = i + 1;
    }
    m_pending.remove(0, start);
    return lines;
}

QByteArray StreamLineReader::takeRest()
{
    QByteArray rest = m_pending;
    m_pending.clear();
    // feed() holds back a closing "\r" in case "\n" follows; at the end of the stream it is a
    // terminator after all.
    if (rest.endsWith('\r')) rest.chop(1);
    return rest;
}

ChatStreamLine readChatStreamLine(const QByteArray &rawLine)
{
    const QByteArray line = rawLine.trimmed();
    if (line == "data: [DONE]") return {ChatStreamLine::Kind::Done, {}};
    if (!line.startsWith("data: ")) return {};
    const QJsonDocument chunk = QJsonDocument::fromJson(line.sliced(6));
    if (!chunk.isObject()) return {};
    // The server's word that the provider failed mid-answer.
    const QJsonValue error = chunk.object().value("error"_L1);
    // The error may be a plain string or an object with a "message"; an absent one is no string
    // and falls through.
    const QJsonValue message = error.isObject() ? error.toObject().value("message"_L1) : error;
    if (message.isString() && !message.toString().isEmpty())
        return {ChatStreamLine::Kind::Error, message.toString()};
    const QJsonArray choices = chunk.object().value("choices"_L1).toArray();
    if (choices.isEmpty() || !choices.first().isObject()) return {};
    const QJsonObject delta = choices.first().toObject().value("delta"_L1).toObject();
    // The first non-empty text wins, so an empty "content" still lets "reasoning_content" through.
    for (const auto key : {"content"_L1, "reasoning_content"_L1}) {
        const QJsonValue text = delta.value(key);
        if (text.isString() && !text.toString().isEmpty())
            return {ChatStreamLine::Kind::Piece, text.toString()};
    }
    return {};
}

QString chatErrorMessage(const QByteArray &body)
{
    StreamLineReader reader;
    // Dropping line breaks leaves valid JSON intact, since its strings cannot hold raw ones.
    QByteArray joined = reader.feed(body).join();
    joined += reader.takeRest();
    const QJsonDocument document = QJsonDocument::fromJson(joined);
    if (document.isObject()) {
        const QJsonValue error = document.object().value("error"_L1);
        if (error.isString() && !error.toString().isEmpty()) return error.toString();
    }
    return QString::fromUtf8(joined);
}
