/*
 * Specialises the role table for both message records, so that one list model template serves
 * either.
 */
#pragma once

#include "ChatMessage.h"
#include "LiveChatMessage.h"
#include "RecordListModel.h"

template <> struct RecordRoles<ChatMessage> {
    /* Numbering starts above Qt's built-in roles; a new role needs an entry in both names() and
       data(). */
    enum Role { Id = Qt::UserRole + 1, MessageRole, Content, ImageBase64, Timestamp };
    static QHash<int, QByteArray> names();
    static QVariant data(const ChatMessage &m, int role);
};

template <> struct RecordRoles<LiveChatMessage> {
    enum Role { Id = Qt::UserRole + 1, Sender, Text, Timestamp };
    static QHash<int, QByteArray> names();
    static QVariant data(const LiveChatMessage &m, int role);
};

using ChatMessageListModel = RecordListModel<ChatMessage>;
using LiveChatMessageListModel = RecordListModel<LiveChatMessage>;
