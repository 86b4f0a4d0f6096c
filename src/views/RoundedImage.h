/*
 * Declares a painted item whose state falls into two groups, each with its own signal.
 * imageChanged covers the picture and the size and presence derived from it; appearanceChanged
 * covers how it is drawn. Setters signal on every write, even when the value is the same.
 */
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>

// An image clipped to a rounded rectangle and outlined, either scaled to fit its box or
// filling it with the overflow cropped. A null image draws nothing.
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    Q_PROPERTY(FillMode fillMode MEMBER m_fillMode WRITE setFillMode NOTIFY appearanceChanged)
    Q_PROPERTY(qreal radius MEMBER m_radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(
        QColor borderColor MEMBER m_borderColor WRITE setBorderColor NOTIFY appearanceChanged)
    Q_PROPERTY(qreal borderWidth MEMBER m_borderWidth WRITE setBorderWidth NOTIFY appearanceChanged)
public:
    enum class FillMode { Fit, Crop };
    Q_ENUM(FillMode)

    explicit RoundedImage(QQuickItem *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    // In the image's own pixels, not the painted size; 0 by 0 for a null image.
    QSize imageSize() const { return m_image.size(); }
    bool hasImage() const { return !m_image.isNull(); }
    void setFillMode(FillMode mode);
    void setRadius(qreal radius);
    void setBorderColor(const QColor &color);
    void setBorderWidth(qreal width);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void imageChanged();
    void appearanceChanged();

private:
    QImage m_image;
    FillMode m_fillMode = FillMode::Fit;
    qreal m_radius = 0;
    // Transparent by default, and the width below is 0, so an outline appears only once both are
    // set.
    QColor m_borderColor = Qt::transparent;
    qreal m_borderWidth = 0;
};
