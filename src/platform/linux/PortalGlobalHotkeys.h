#pragma once

#include "platform/GlobalHotkeys.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QVariantMap>
#include <functional>

// The XDG desktop portal's GlobalShortcuts (Wayland desktops): one session, the twelve
// shortcuts bound in one request, presses arriving as the portal's Activated signal.
// Every call is asynchronous, so the event loop never waits on the desktop.
class PortalGlobalHotkeys final : public GlobalHotkeys {
    Q_OBJECT
public:
    explicit PortalGlobalHotkeys(QDBusConnection bus, QObject *parent = nullptr);
    ~PortalGlobalHotkeys() override;

    // Whether the portal on `bus` offers GlobalShortcuts (asks once, briefly).
    static bool isOffered(QDBusConnection bus);

    void start(const QList<Hotkey> &hotkeys) override;
    void stop() override;

private Q_SLOTS:
    void onResponse(const QDBusMessage &message);
    void onActivated(const QDBusMessage &message);
    void onSessionClosed(const QDBusMessage &message);

private:
    using ResponseHandler = std::function<void(uint code, const QVariantMap &results)>;

    // Calls a portal method whose answer comes as a Response on a request object.
    void request(const QString &method, QVariantList arguments, QVariantMap options,
                 const ResponseHandler &handler);
    void bindShortcuts();
    void onBound(uint code, const QVariantMap &results);
    void failAll(int status, const QString &reason);

    QDBusConnection m_bus;
    QList<Hotkey> m_hotkeys;
    QHash<QString, ResponseHandler> m_pending; // by request object path
    QString m_session;
    QList<int> m_registered;
};
