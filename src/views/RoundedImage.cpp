/*
 * Paints an image scaled and centred in the item, clipped to rounded corners, with an optional
 * outline on top. Setters store their value and signal it; appearanceChanged leads to a repaint
 * through the constructor's connection.
 */
#include "RoundedImage.h"

#include <QPainter>
#include <QPainterPath>

RoundedImage::RoundedImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &RoundedImage::appearanceChanged, this, [this] { update(); });
}

void RoundedImage::setImage(const QImage &image)
{
    m_image = image;
    Q_EMIT imageChanged();
    // Called directly, since only appearanceChanged is connected to update.
    update();
}

void RoundedImage::setFillMode(FillMode mode)
{
    m_fillMode = mode;
    Q_EMIT appearanceChanged();
}

void RoundedImage::setRadius(qreal radius)
{
    m_radius = radius;
    Q_EMIT appearanceChanged();
}

void RoundedImage::setBorderColor(const QColor &color)
{
    m_borderColor = color;
    Q_EMIT appearanceChanged();
}

void RoundedImage::setBorderWidth(qreal width)
{
    m_borderWidth = width;
    Q_EMIT appearanceChanged();
}

void RoundedImage::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0) return;
    const QRectF box(0, 0, width(), height());
    painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    QPainterPath shape;
    shape.addRoundedRect(box, m_radius, m_radius);
    painter->save();
    painter->setClipPath(shape);
    // A 200 by 100 image in a 100 by 100 box becomes 100 by 50 for Fit and stays 200 by 100 for
    // Crop, where the clip cuts 50 from each side.
    const QSizeF scaled =
        QSizeF(m_image.size())
            .scaled(box.size(), m_fillMode == FillMode::Crop ? Qt::KeepAspectRatioByExpanding
                                                             : Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), scaled);
    target.moveCenter(box.center());
    painter->drawImage(target, m_image);
    // Lifts the clip, so the outline is not cut by it.
    painter->restore();

    if (m_borderWidth > 0 && m_borderColor.alpha() > 0) {
        // The pen is centred on its path, so half its width keeps the stroke inside the box.
        const qreal inset = m_borderWidth / 2;
        painter->setPen(QPen(m_borderColor, m_borderWidth));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), m_radius, m_radius);
    }
}
