#pragma once

#include "platform/GlobalHotkeys.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <functional>
#include <memory>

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
    void onActivated(const QDBusMessage &message);
    void onSessionClosed(const QDBusMessage &message);

private:
    using ResponseHandler = std::function<void(uint code, const QVariantMap &results)>;

    // Calls a portal method whose answer comes as a Response on a request object; the
    // options get the request's token.
    void request(const QString &method, QVariantList arguments, QVariantMap options,
                 const ResponseHandler &handler);
    void bindShortcuts();
    void onBound(uint code, const QVariantMap &results);
    void failAll(int status, const QString &reason);

    QDBusConnection m_bus;
    QList<Hotkey> m_hotkeys;
    // Parent of the requests in flight; replaced on each start.
    std::unique_ptr<QObject> m_requests;
    QString m_session;
    QList<int> m_registered;
};
