/*
 * Paints a rounded rectangle with a two-colour linear gradient. Each property change, and each
 * change of size, goes through appearanceChanged, which schedules the repaint.
 */
#include "RoundedGradientRect.h"

#include <QLinearGradient>
#include <QPainter>

RoundedGradientRect::RoundedGradientRect(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &RoundedGradientRect::appearanceChanged, this, [this] { update(); });
    // The default end follows the size.
    connect(this, &QQuickItem::widthChanged, this, &RoundedGradientRect::appearanceChanged);
    connect(this, &QQuickItem::heightChanged, this, &RoundedGradientRect::appearanceChanged);
}

void RoundedGradientRect::setGradientEnd(QPointF point)
{
    // From here on the end point stays fixed instead of following the item's size.
    m_gradientEnd = point;
    Q_EMIT appearanceChanged();
}

void RoundedGradientRect::paint(QPainter *painter)
{
    // Capped at half the shorter side: a radius of 30 in a 100 by 20 item becomes 10.
    const qreal radius = std::min({m_radius, width() / 2, height() / 2});
    QLinearGradient gradient(m_gradientStart, gradientEnd());
    gradient.setColorAt(0, m_startColor);
    gradient.setColorAt(1, m_endColor);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(gradient);
    painter->drawRoundedRect(QRectF(0, 0, width(), height()), radius, radius);
}
