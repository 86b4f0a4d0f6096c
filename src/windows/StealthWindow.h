#pragma once

#include <QQuickView>

class WindowSystem;

// The floating HUD panel: frameless, translucent, above other windows on every desktop,
// out of the taskbar, shown without taking focus.
class StealthWindow : public QQuickView {
    Q_OBJECT
public:
    StealthWindow(const QRect &geometry, QQmlEngine *engine, WindowSystem &windowSystem);

    // Shows the panel in front without activating the application or taking focus.
    void orderFrontRegardless();
    void orderOut();
    // Click-through: every mouse event passes to the windows below, and no keyboard focus.
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
    bool canBecomeKey() const { return !m_ignoresMouseEvents; }
    // Only the part of the panel its content names as `cardArea` (a rectangle in window
    // coordinates; null: the whole panel) takes clicks, elsewhere they pass through; the
    // compositor is asked to blur what lies behind it.
    Q_SLOT void followPanelCardArea();

protected:
    bool event(QEvent *event) override;

private:
    void forgetPointer();

    WindowSystem &m_windowSystem;
    bool m_ignoresMouseEvents = false;
    QRect m_cardArea;
};
