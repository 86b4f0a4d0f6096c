#include "LiveChatRules.h"

#include "services/LiveChatText.h"

QString LiveChatRules::firstLink(const QString &text)
{
    return LiveChatText::firstLink(text);
}

QString LiveChatRules::sendableReply(const QString &input)
{
    return LiveChatText::sendableReply(input).value_or(QString());
}

bool LiveChatRules::isPhoneLine(const QString &sender)
{
    return LiveChatText::isPhoneLine(sender);
}
