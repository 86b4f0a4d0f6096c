#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>

// A QR code of a text (libqrencode, opened for the first code), dark modules on a light
// square with the standard quiet zone of four modules, scaled to whole pixels per module
// and centred in the item.
class QrCodeItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Modules per side, quiet zone included; 0 when the text cannot be encoded.
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)
public:
    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    int moduleCount() const { return m_modules.width(); }

    // One pixel per module, quiet zone included; null when the text cannot be encoded.
    static QImage modules(const QString &text);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    QImage m_modules;
};
