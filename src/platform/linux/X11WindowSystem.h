#pragma once

#include "platform/WindowSystem.h"

// Qt window flags plus the EWMH hints an X11 window manager reads.
class X11WindowSystem final : public WindowSystem {
public:
    void prepareFloatingPanel(QWindow *window) override;
    void setInputTransparent(QWindow *window, bool transparent) override;
    void setInputArea(QWindow *window, const QRect &area) override;
    void setBlurBehind(QWindow *window, const QRect &area) override;
    void excludeFromCapture(QWindow *window) override;
};
