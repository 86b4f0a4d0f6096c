#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusMessage;

// One portal request: listens for its Response signal at the handle the portal will use,
// before the call goes out, so an early answer is not missed.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    PortalRequest(QDBusConnection bus, QObject *parent);

    QString token() const { return m_token; }
    void send(const QDBusMessage &call, int timeoutMs);

Q_SIGNALS:
    void answered(uint response, const QVariantMap &results);
    void failed(const QString &why);

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results);

private:
    void listenAt(const QString &handle);

    QDBusConnection m_bus;
    QString m_token;
    QString m_handle;
    bool m_done = false;
};
