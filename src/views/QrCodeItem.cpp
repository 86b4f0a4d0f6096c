/*
 * Encodes a text as a small one-bit image and paints it enlarged. setText does the encoding once
 * and keeps the result in m_modules, so repainting or resizing only scales it. The library's
 * functions are looked up at run time, and a failed lookup ends like a failed encoding, in a null
 * image that paints nothing.
 */
#include "QrCodeItem.h"

#include "core/OnDemandLibrary.h"

#include <QPainter>
#include <memory>
#include <qrencode.h>

namespace {
constexpr int kQuietZone = 4;

OnDemandLibrary &qrencode()
{
    static OnDemandLibrary library(QStringLiteral(MERROW_QRENCODE_SONAME));
    return library;
}
} // namespace

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text) return;
    m_text = text;
    // Replaced before textChanged goes out, because moduleCount is read from it on that signal.
    m_modules = modules(text);
    Q_EMIT textChanged();
    update();
}

QImage QrCodeItem::modules(const QString &text)
{
    if (text.isEmpty()) return {};
    auto *encode =
        qrencode().function<decltype(QRcode_encodeString8bit)>("QRcode_encodeString8bit");
    auto *release = qrencode().function<decltype(QRcode_free)>("QRcode_free");
    if (!encode || !release) return {};
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library choose the smallest size that fits the text; its own QRcode_free
    // is the deleter.
    const std::unique_ptr<QRcode, decltype(release)> code(encode(utf8.constData(), 0, QR_ECLEVEL_M),
                                                          release);
    if (!code) return {};
    const int side = code->width + 2 * kQuietZone;
    QImage image(side, side, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    // A new QImage has undefined pixels, and only dark modules are set below.
    image.fill(0);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                image.setPixel(x + kQuietZone, y + kQuietZone, 1);
    return image;
}

void QrCodeItem::paint(QPainter *painter)
{
    if (m_modules.isNull()) return;
    // Whole pixels per module keep every module edge sharp for the phone's camera.
    const int side = m_modules.width();
    // In a 200 by 200 item, 29 modules get 6 pixels each: 174 in all, with 13 left on each side.
    const int scale = std::max(1, int(std::min(width(), height())) / side);
    const QRect target(int(width() - side * scale) / 2, int(height() - side * scale) / 2,
                       side * scale, side * scale);
    painter->drawImage(target, m_modules);
}
