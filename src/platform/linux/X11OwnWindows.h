#pragma once

#include "platform/ScreenGrabber.h"

#include <QPointer>
#include <QWindow>
#include <vector>

class WindowSystem;

// Hides the application's windows on X11 and waits, without blocking, until the X server
// has unmapped them and whatever they covered has been drawn again.
class X11OwnWindows final : public OwnWindows {
public:
    explicit X11OwnWindows(WindowSystem &windowSystem);

    void hideForGrab(QObject *context, std::function<void()> hidden) override;
    void showAgain() override;

private:
    void awaitUnmapped(QObject *context, std::function<void()> hidden);

    WindowSystem &m_windowSystem;
    std::vector<QPointer<QWindow>> m_hidden;
};
