#pragma once

#include "SnippingSelectionView.h"

#include <QRasterWindow>

class QScreen;

// One display's overlay window: frameless, translucent, above every other window (on X11
// override-redirect, so no window manager reorders it), an arrow cursor throughout.
class SnippingPanel : public QRasterWindow {
    Q_OBJECT
public:
    SnippingPanel(QScreen *screen, SnippingSelectionView view);

    const SnippingSelectionView &selectionView() const { return m_view; }
    // Shows the panel in front without activating the application.
    void orderFront();
    // Takes the keyboard so that Escape reaches the overlay whatever window had focus.
    void takeKeyboard();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void tryKeyboardGrab();
    QPointF inView(const QPointF &windowPosition) const;

    SnippingSelectionView m_view;
    int m_keyboardAttempts = 0;
};
