/*
 * A conversation turn held as a plain value, which stamps its own id and creation time and can
 * write itself out as JSON.
 */
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

// One turn of the AI conversation.
struct ChatMessage {
    QUuid id = QUuid::createUuid();
    QString role; // "user" or "assistant"
    QString content;
    std::optional<QString> imageBase64;
    QDateTime timestamp = QDateTime::currentDateTime();

    // id and timestamp keep their defaults, so two turns with equal text still differ by id.
    ChatMessage(QString role, QString content, std::optional<QString> imageBase64 = std::nullopt)
        : role(std::move(role)), content(std::move(content)), imageBase64(std::move(imageBase64))
    {
    }

    QJsonObject toJson() const;
};
