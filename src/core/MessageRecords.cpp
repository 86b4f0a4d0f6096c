/*
 * Turns the two message records into JSON objects and into the role names and values a list model
 * hands to QML. The JSON forms carry id and time as text, while the model roles pass them on as
 * typed values.
 */
#include "ChatMessage.h"
#include "LiveChatMessage.h"
#include "MessageRoles.h"

using namespace Qt::StringLiterals;

namespace {
QString isoTimestamp(const QDateTime &t)
{
    // A local time is written without a UTC offset, ending for example in T09:30:00.250.
    return t.toString(Qt::ISODateWithMs);
}
} // namespace

QJsonObject ChatMessage::toJson() const
{
    QJsonObject o{{u"id"_s, id.toString(QUuid::WithoutBraces)},
                  {u"role"_s, role},
                  {u"content"_s, content},
                  {u"timestamp"_s, isoTimestamp(timestamp)}};
    // Without an image the key is absent, not null or empty.
    if (imageBase64) o.insert(u"imageBase64"_s, *imageBase64);
    return o;
}

QJsonObject LiveChatMessage::toJson() const
{
    return {{u"id"_s, id.toString(QUuid::WithoutBraces)},
            {u"sender"_s, sender},
            {u"text"_s, text},
            {u"timestamp"_s, isoTimestamp(timestamp)}};
}

// The id is exposed as messageId, since id is a reserved word in QML.
QHash<int, QByteArray> RecordRoles<ChatMessage>::names()
{
    return {{Id, "messageId"},
            {MessageRole, "role"},
            {Content, "content"},
            {ImageBase64, "imageBase64"},
            {Timestamp, "timestamp"}};
}

QVariant RecordRoles<ChatMessage>::data(const ChatMessage &m, int role)
{
    switch (role) {
    case Id:
        return m.id;
    case MessageRole:
        return m.role;
    case Content:
        return m.content;
    case ImageBase64:
        // A turn without an image reads as an empty string here, unlike in the JSON.
        return m.imageBase64.value_or(QString());
    case Timestamp:
        return m.timestamp;
    }
    // Roles not listed above, Qt::DisplayRole among them, give an invalid QVariant.
    return {};
}

QHash<int, QByteArray> RecordRoles<LiveChatMessage>::names()
{
    return {{Id, "messageId"}, {Sender, "sender"}, {Text, "text"}, {Timestamp, "timestamp"}};
}

QVariant RecordRoles<LiveChatMessage>::data(const LiveChatMessage &m, int role)
{
    switch (role) {
    case Id:
        return m.id;
    case Sender:
        return m.sender;
    case Text:
        return m.text;
    case Timestamp:
        return m.timestamp;
    }
    return {};
}
