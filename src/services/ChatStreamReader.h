#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Splits the answer stream into lines as bytes arrive, however the network cuts them.
// Lines end at "\n", "\r" or "\r\n"; the terminators are dropped.
class StreamLineReader {
public:
    QList<QByteArray> feed(const QByteArray &bytes);
    // The last line when the stream ended without a line break.
    QByteArray takeRest();

private:
    QByteArray m_pending;
};

// What one line of a successful answer stream means.
struct ChatStreamLine {
    enum class Kind { Skip, Piece, Done, Error };
    Kind kind = Kind::Skip;
    QString piece; // the text to append, for Kind::Piece; the message, for Kind::Error

    bool operator==(const ChatStreamLine &) const = default;
};

ChatStreamLine readChatStreamLine(const QByteArray &line);

// The message of an error response: its JSON "error" string when present and not
// empty, else the body's lines joined without a separator.
QString chatErrorMessage(const QByteArray &body);
