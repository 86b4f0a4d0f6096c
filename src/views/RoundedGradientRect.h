#pragma once

#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>
#include <optional>

// A rounded rectangle filled with a linear gradient between any two points (Rectangle's
// own gradient runs only vertically or horizontally). Painted rather than a Qt Quick
// Shape: the software scene graph draws a Shape scrolled wholly out of a clipping view
// unclipped.
class RoundedGradientRect : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius MEMBER m_radius NOTIFY appearanceChanged)
    Q_PROPERTY(QColor startColor MEMBER m_startColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor endColor MEMBER m_endColor NOTIFY appearanceChanged)
    // Gradient ends in item coordinates; top-leading to bottom-trailing unless set.
    Q_PROPERTY(QPointF gradientStart MEMBER m_gradientStart NOTIFY appearanceChanged)
    Q_PROPERTY(QPointF gradientEnd READ gradientEnd WRITE setGradientEnd NOTIFY appearanceChanged)
public:
    explicit RoundedGradientRect(QQuickItem *parent = nullptr);

    QPointF gradientEnd() const { return m_gradientEnd.value_or(QPointF(width(), height())); }
    void setGradientEnd(QPointF point);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void appearanceChanged();

private:
    qreal m_radius = 0;
    QColor m_startColor = Qt::transparent;
    QColor m_endColor = Qt::transparent;
    QPointF m_gradientStart;
    std::optional<QPointF> m_gradientEnd;
};
