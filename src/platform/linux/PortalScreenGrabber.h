#pragma once

#include "platform/ScreenGrabber.h"

#include <QDBusConnection>
#include <optional>

// The XDG desktop portal's Screenshot call, without the interactive dialog: the portal
// hands back a picture of the whole desktop, from which the asked-for area is cut.
class PortalScreenGrabber final : public ScreenGrabber {
public:
    // On the session bus, connected on the first grab: connecting costs start-up time.
    PortalScreenGrabber() = default;
    explicit PortalScreenGrabber(QDBusConnection bus);

    QString name() const override;
    Addressing addressing() const override { return Addressing::Display; }
    void grab(const Request &request, QObject *context, Done done) override;

private:
    QDBusConnection &bus();
    void requestScreenshot(const Request &request, QObject *context, Done done);

    std::optional<QDBusConnection> m_bus;
};
