/*
 * Shapes and checks what the desktop exchanges with the relay, and keeps no state between calls.
 * sendEnvelope places a message's chunk twice, in the outer text and inside the payload, and
 * mergeStreamChunk depends on that layout: it asks isStreamChunk about both envelopes and then
 * updates both copies together. Malformed JSON members lead to a default, false or nullopt.
 */
#include "services/RelayProtocol.h"

#include "core/SecretToken.h"

#include <QRandomGenerator>
#include <cmath>

using namespace Qt::StringLiterals;

namespace RelayProtocol {

namespace {
constexpr int kRoomKeyBytes = 32;
// Doubles hold every integer up to 2^53 exactly; beyond that "integer" means nothing.
constexpr double kMaxExactInteger = 9007199254740991.0;
} // namespace

QString makeRoomCode()
{
    // The upper bound is exclusive, so the number has four digits and needs no padding.
    return u"MRW-"_s + QString::number(QRandomGenerator::global()->bounded(1000, 10000));
}

QString makeRoomKey()
{
    return SecretToken::make(kRoomKeyBytes);
}

bool isWellFormedRoomKey(const QString &key)
{
    return SecretToken::isWellFormed(key, 22);
}

QJsonObject sendEnvelope(const QString &roomCode, const QJsonObject &message)
{
    // A member counts only when it is a JSON string: a numeric "type" is sent as "event", and a
    // non-string "chunk" gives way to "text".
    const QJsonValue type = message.value(u"type"_s);
    const QJsonValue chunk = message.value(u"chunk"_s);
    const QJsonValue text = message.value(u"text"_s);
    return {{u"room_code"_s, roomCode},
            {u"sender"_s, QLatin1StringView(kSenderDesktop)},
            {u"type"_s, type.isString() ? type.toString() : u"event"_s},
            {u"text"_s, chunk.isString()  ? chunk.toString()
                        : text.isString() ? text.toString()
                                          : QString()},
            {u"payload"_s, message}};
}

QJsonObject clearBody(const QString &roomCode)
{
    return {{u"room_code"_s, roomCode}, {u"sender"_s, QLatin1StringView(kSenderDesktop)}};
}

bool isStreamChunk(const QJsonObject &envelope)
{
    // toObject() turns a payload that is not an object into an empty one, so such an envelope is
    // simply no stream chunk.
    return envelope.value(u"type"_s).toString() == u"stream_chunk"_s &&
           envelope.value(u"payload"_s).toObject().value(u"chunk"_s).isString();
}

bool mergeStreamChunk(QJsonObject &queued, const QJsonObject &next, qsizetype maxChunkBytes)
{
    // A false result leaves `queued` untouched, so both envelopes can still be sent separately and
    // in order.
    if (!isStreamChunk(queued) || !isStreamChunk(next) ||
        queued.value(u"room_code"_s) != next.value(u"room_code"_s))
        return false;
    QJsonObject payload = queued.value(u"payload"_s).toObject();
    const QString merged = payload.value(u"chunk"_s).toString() +
                           next.value(u"payload"_s).toObject().value(u"chunk"_s).toString();
    // The limit counts UTF-8 bytes, not characters: "é" is one QChar but adds two bytes.
    if (merged.toUtf8().size() > maxChunkBytes) return false;
    // `payload` is a copy, so it has to be put back. Of the payload in `next` only the chunk
    // survives.
    payload.insert(u"chunk"_s, merged);
    queued.insert(u"payload"_s, payload);
    queued.insert(u"text"_s, merged);
    return true;
}

std::optional<qint64> recordId(const QJsonValue &value)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // 3.0 gives 3 and 3.5 gives nullopt; the range check also keeps the cast below defined.
    if (std::trunc(number) != number || std::abs(number) > kMaxExactInteger) return std::nullopt;
    return qint64(number);
}

std::optional<QString> openableChatURL(const QString &text)
{
    // Only the comparison uses the lower-case copy; the result keeps its case, as paths can depend
    // on it.
    const QString trimmed = text.trimmed();
    const QString lower = trimmed.toLower();
    if (lower.startsWith(u"http://"_s) || lower.startsWith(u"https://"_s) ||
        lower.startsWith(u"www."_s))
        return trimmed;
    return std::nullopt;
}

} // namespace RelayProtocol
