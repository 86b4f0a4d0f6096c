#pragma once

#include "core/AppConfig.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <memory>

class EmbeddedBackend;
class QNetworkAccessManager;

// What the settings screen tells of the backend: its address, whether this app runs it,
// and which model providers it can ask (it never hands out their keys).
class BackendStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString address READ address CONSTANT)
    Q_PROPERTY(bool runByThisApp READ runByThisApp NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(QString providers READ providers NOTIFY changed)
public:
    // `embedded` may be null: nothing of this process serves the backend.
    BackendStatus(AppConfig config, const EmbeddedBackend *embedded, QObject *parent = nullptr);
    ~BackendStatus() override;

    // The one main() made, or null.
    static BackendStatus *instance();

    QString address() const { return m_config.backendBaseURL; }
    bool runByThisApp() const;
    bool checking() const { return m_reply != nullptr; }
    QString providers() const { return m_providers; }

    // Asks the backend again; `changed` follows when it has answered or failed.
    Q_INVOKABLE void refresh();

    // One line for the answer of GET /v1/ai/providers (status 0: no answer at all).
    static QString describe(int status, const QByteArray &body);

Q_SIGNALS:
    void changed();

private:
    void answered();

    AppConfig m_config;
    const EmbeddedBackend *m_embedded;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
    QString m_providers;
};
