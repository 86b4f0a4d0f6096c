#pragma once

#include "platform/ScreenGrabber.h"

// Reads the root window, as a screen recorder on an X11 session does.
class X11ScreenGrabber final : public ScreenGrabber {
public:
    QString name() const override;
    Addressing addressing() const override { return Addressing::Desktop; }
    void grab(const Request &request, QObject *context, Done done) override;
};
