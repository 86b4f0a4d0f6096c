#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>

class QPainter;

// What one display's overlay shows and how it reacts: the hint, the selection being
// dragged out and its size. Positions are in the view's bottom-left coordinates.
class SnippingSelectionView {
public:
    static constexpr auto kHint = "Click and drag to select question/code area • Press ESC to cancel";

    SnippingSelectionView(QRectF screenFrame, std::function<void(QRectF)> onComplete,
                          std::function<void()> onCancel);

    QRectF screenFrame() const { return m_screenFrame; }
    std::optional<QPointF> startPoint() const { return m_startPoint; }
    std::optional<QPointF> currentPoint() const { return m_currentPoint; }
    bool isDragging() const { return m_isDragging; }
    // The selection while both points are set.
    std::optional<QRectF> selection() const;

    // Each returns whether the view needs drawing again.
    bool mouseDown(QPointF position);
    bool mouseDragged(QPointF position);
    void mouseUp();
    // True when the key was Escape (and the overlay was cancelled).
    bool keyDown(int key);

    // Draws the whole view of `viewSize` points; the painter has Qt's top-left origin.
    void draw(QPainter &painter, QSizeF viewSize) const;

private:
    void drawSelection(QPainter &painter, QSizeF viewSize, const QRectF &selection) const;
    void drawHint(QPainter &painter, QSizeF viewSize) const;

    QRectF m_screenFrame;
    std::function<void(QRectF)> m_onComplete;
    std::function<void()> m_onCancel;
    std::optional<QPointF> m_startPoint;
    std::optional<QPointF> m_currentPoint;
    bool m_isDragging = false;
};
