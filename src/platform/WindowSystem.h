#pragma once

class QRect;
class QWindow;

// What the window system offers floating panels; one back end per platform.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Before each show: keep the window above others, on every desktop, and out of the
    // taskbar, pager and window cycling.
    virtual void prepareFloatingPanel(QWindow *window) = 0;
    // Input-transparent windows pass every click through and never take keyboard focus.
    virtual void setInputTransparent(QWindow *window, bool transparent) = 0;
    // Clicks outside the area (window coordinates) pass through to the windows below; a
    // null rectangle gives the whole window its input back.
    virtual void setInputArea(QWindow *window, const QRect &area) = 0;
    // Asks the compositor to blur what lies behind the area (null: the whole window), so
    // that text behind a translucent panel does not compete with its own; compositors
    // without blur ignore it.
    virtual void setBlurBehind(QWindow *window, const QRect &area) = 0;
    // Leave the window's pixels out of screenshots, recordings and screen shares.
    virtual void excludeFromCapture(QWindow *window) = 0;

    // The back end for the platform the application runs on.
    static WindowSystem &platform();
};
