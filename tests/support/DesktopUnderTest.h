#pragma once

#include "core/AppState.h"
#include "services/GroqService.h"

#include <QFuture>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <optional>

// Remembers what the store sends to the phone.
class RecordingRelay final : public RelaySink {
public:
    void send(const QJsonObject &message) override { sent.append(message); }
    QString roomCode() const override { return {}; }
    QString roomKey() const override { return {}; }
    void deleteMessagesFromDatabase() override {}

    QStringList types() const;

    QList<QJsonObject> sent;
};

// The desktop half of the chain: a real store on a temporary settings file and the
// chat client pointed at a backend address.
class DesktopUnderTest {
public:
    explicit DesktopUnderTest(const std::string &backendBaseURL, const QString &token = {});

    // The failure of a finished future, if it failed.
    static std::optional<MerrowError> errorOf(const QFuture<void> &future);
    // History as "role: content" lines, for readable comparisons.
    QStringList conversation() const;

    QTemporaryDir folder;
    QSettings settings;
    RecordingRelay relay;
    AppState state;
    QNetworkAccessManager network;
    GroqService chat;
};
