#include "StealthWindow.h"

#include "PanelPlacement.h"
#include "platform/WindowSystem.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QSurfaceFormat>

StealthWindow::StealthWindow(const QRect &geometry, QQmlEngine *engine, WindowSystem &windowSystem)
    : QQuickView(engine, nullptr), m_windowSystem(windowSystem)
{
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setMinimumSize(PanelPlacement::kMinimumSize.toSize());
    setGeometry(geometry);
    setCursor(Qt::ArrowCursor);
    // Qt's X11 back end maps a window with this set without asking for focus.
    setProperty("_q_showWithoutActivating", true);
    m_windowSystem.excludeFromCapture(this);
}

void StealthWindow::orderFrontRegardless()
{
    if (!isVisible()) m_windowSystem.prepareFloatingPanel(this);
    show();
    raise();
}

void StealthWindow::orderOut()
{
    forgetPointer();
    hide();
}

// The X server sends no leave when the window unmaps or stops taking input under the
// pointer, so the views would keep their hover (and tooltips) into the next showing.
void StealthWindow::forgetPointer()
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(this, &leave);
}

void StealthWindow::setIgnoresMouseEvents(bool ignores)
{
    m_ignoresMouseEvents = ignores;
    if (ignores) forgetPointer();
    m_windowSystem.setInputTransparent(this, ignores);
    // Taking input again gives it to the whole window; narrow it back to the area.
    if (!ignores && !m_cardArea.isNull()) m_windowSystem.setInputArea(this, m_cardArea);
}

void StealthWindow::followPanelCardArea()
{
    m_cardArea =
        rootObject() ? rootObject()->property("cardArea").toRectF().toAlignedRect() : QRect();
    if (!m_ignoresMouseEvents) m_windowSystem.setInputArea(this, m_cardArea);
    m_windowSystem.setBlurBehind(this, m_cardArea);
}

bool StealthWindow::event(QEvent *event)
{
    // Keep the pointer an arrow over the HUD whatever the views below ask for.
    const bool handled = QQuickView::event(event);
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::KeyPress:
        if (cursor().shape() != Qt::ArrowCursor) setCursor(Qt::ArrowCursor);
        break;
    default:
        break;
    }
    return handled;
}
