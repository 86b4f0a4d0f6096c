/*
 * Hosts a SnippingSelectionView in a native window: it turns Qt's events into bottom-left
 * positions for the view and repaints when the view says so. The view's callbacks can close this
 * panel from inside a handler.
 */
#include "SnippingPanel.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariant>
#include <QScreen>
#include <QTimer>
#include <chrono>

namespace {
// A keyboard grab fails until the window is viewable; it is tried again for a while.
constexpr int kKeyboardAttempts = 50;
// 50 tries with 49 waits of 10 ms between them give the window about half a second.
constexpr std::chrono::milliseconds kKeyboardRetry{10};
} // namespace

SnippingPanel::SnippingPanel(QScreen *screen, SnippingSelectionView view)
    : m_view(std::move(view))
{
    setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
             Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
    // The alpha channel must be requested before show() creates the native window, or the dimming
    // could not let the desktop through.
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setScreen(screen);
    setGeometry(screen->geometry());
    setCursor(Qt::ArrowCursor);
    setProperty("_q_showWithoutActivating", true);
}

void SnippingPanel::orderFront()
{
    show();
    raise();
}

void SnippingPanel::takeKeyboard()
{
    m_keyboardAttempts = kKeyboardAttempts;
    tryKeyboardGrab();
}

void SnippingPanel::tryKeyboardGrab()
{
    // Stops when the panel is hidden, the grab succeeds or the tries run out, so a closed overlay
    // does not grab the keyboard later.
    if (!isVisible() || setKeyboardGrabEnabled(true) || --m_keyboardAttempts <= 0) return;
    QTimer::singleShot(kKeyboardRetry, this, &SnippingPanel::tryKeyboardGrab);
}

QPointF SnippingPanel::inView(const QPointF &windowPosition) const
{
    // In a window 1080 high, y 100 from the top becomes 980 from the bottom.
    return {windowPosition.x(), height() - windowPosition.y()};
}

void SnippingPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_view.draw(painter, size());
}

void SnippingPanel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    if (m_view.mouseDown(inView(event->position()))) update();
}

void SnippingPanel::mouseMoveEvent(QMouseEvent *event)
{
    // No button check here: the view ignores moves outside a drag.
    if (m_view.mouseDragged(inView(event->position()))) update();
}

void SnippingPanel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    m_view.mouseUp();
}

void SnippingPanel::keyPressEvent(QKeyEvent *event)
{
    if (!m_view.keyDown(event->key())) QRasterWindow::keyPressEvent(event);
}
