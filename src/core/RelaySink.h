#pragma once

#include <QJsonObject>
#include <QString>

// Where the store's messages to the phone go; the relay client implements it.
class RelaySink {
public:
    virtual ~RelaySink() = default;
    virtual void send(const QJsonObject &message) = 0;
    virtual QString roomCode() const = 0;
    // The secret that opens the room; it travels only in the pairing link's fragment.
    virtual QString roomKey() const = 0;
    virtual void deleteMessagesFromDatabase() = 0;
};

// Used until a relay client is wired: drops every message.
class DroppingRelaySink final : public RelaySink {
public:
    void send(const QJsonObject &) override {}
    QString roomCode() const override { return {}; }
    QString roomKey() const override { return {}; }
    void deleteMessagesFromDatabase() override {}
};
