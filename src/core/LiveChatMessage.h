#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

// One message of the phone chat; the timestamp is this machine's clock.
struct LiveChatMessage {
    QUuid id = QUuid::createUuid();
    QString sender; // "mac" or "mobile"
    QString text;
    QDateTime timestamp = QDateTime::currentDateTime();

    LiveChatMessage(QString sender, QString text) : sender(std::move(sender)), text(std::move(text))
    {
    }

    QJsonObject toJson() const;
};
