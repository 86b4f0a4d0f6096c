/*
 * Makes LiveChatText's functions callable from QML and adds a loopback test on a link's host.
 */
#include "LiveChatRules.h"

#include "services/LiveChatText.h"

#include <QHostAddress>
#include <QUrl>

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

bool LiveChatRules::isLoopbackLink(const QString &link)
{
    const QString host = QUrl(link).host();
    return host == QLatin1StringView("localhost") || QHostAddress(host).isLoopback();
}
