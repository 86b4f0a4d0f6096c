#pragma once

#include <QObject>
#include <QQmlEngine>

// The phone chat's text rules (services/LiveChatText) for LiveChatView.
class LiveChatRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The link a line's button opens; empty for none.
    Q_INVOKABLE static QString firstLink(const QString &text);
    // The trimmed reply; empty when there is nothing to send.
    Q_INVOKABLE static QString sendableReply(const QString &input);
    Q_INVOKABLE static bool isPhoneLine(const QString &sender);
    // Whether a link's host is this machine only (localhost or a loopback address), which
    // a phone cannot open.
    Q_INVOKABLE static bool isLoopbackLink(const QString &link);
};
