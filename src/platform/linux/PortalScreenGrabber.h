#pragma once

#include "platform/ScreenGrabber.h"

#include <QDBusConnection>

// The XDG desktop portal's Screenshot call, without the interactive dialog: the portal
// hands back a picture of the whole desktop, from which the asked-for area is cut.
class PortalScreenGrabber final : public ScreenGrabber {
public:
    explicit PortalScreenGrabber(QDBusConnection bus = QDBusConnection::sessionBus());

    QString name() const override;
    Addressing addressing() const override { return Addressing::Display; }
    void grab(const Request &request, QObject *context, Done done) override;

private:
    void requestScreenshot(const Request &request, QObject *context, Done done);

    QDBusConnection m_bus;
};
