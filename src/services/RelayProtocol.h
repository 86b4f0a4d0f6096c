#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// The relay's wire rules, as pure functions over JSON values.
namespace RelayProtocol {

inline constexpr auto kSenderDesktop = "mac";
inline constexpr auto kSenderPhone = "mobile";
inline constexpr auto kRoomKeyHeader = "X-Room-Key";

// "MRW-" and a uniformly random number 1000…9999.
QString makeRoomCode();
// 32 random bytes from the system's secure source, base64url without padding.
QString makeRoomKey();
bool isWellFormedRoomKey(const QString &key);

// The body of /v1/remote/send for one desktop message: room code, sender "mac", the type
// ("event" when the message has none), the text (its "chunk", else its "text", else "")
// and the message itself as "payload".
QJsonObject sendEnvelope(const QString &roomCode, const QJsonObject &message);
QJsonObject clearBody(const QString &roomCode);

// Appends a queued stream chunk envelope's successor to it (text and payload chunk),
// when both are stream chunks and the merged chunk stays within `maxChunkBytes`.
bool mergeStreamChunk(QJsonObject &queued, const QJsonObject &next, qsizetype maxChunkBytes);
bool isStreamChunk(const QJsonObject &envelope);

// A record's id when it is a JSON integer (a number without a fraction part).
std::optional<qint64> recordId(const QJsonValue &value);

// The address a phone chat line opens by itself: the trimmed text when it begins with
// "http://", "https://" or "www." (ignoring case).
std::optional<QString> openableChatURL(const QString &text);

} // namespace RelayProtocol
