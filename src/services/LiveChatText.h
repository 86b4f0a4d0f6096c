#pragma once

#include <QString>
#include <optional>

// The phone chat's rules over plain text: which line links somewhere, what a reply
// sends, and which lines are the phone's.
namespace LiveChatText {

// The first white-space separated word that starts with "http://", "https://" or "www.",
// or contains ".com", ".org", ".dev", ".io", ".net" or ".edu" (ignoring case), as written;
// empty when there is none.
QString firstLink(const QString &text);

// The reply to send: the input trimmed, or nothing when only white space is left.
std::optional<QString> sendableReply(const QString &input);

bool isPhoneLine(const QString &sender);

} // namespace LiveChatText
