/*
 * Compresses an image to JPEG bytes in memory; a null image or a failed write gives nothing
 * instead of partial bytes.
 */
#include "JpegEncoding.h"

#include <QBuffer>
#include <QImageWriter>

namespace JpegEncoding {

std::optional<QByteArray> encode(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kQuality);
    if (image.isNull() || !writer.write(image)) return std::nullopt;
    return bytes;
}

} // namespace JpegEncoding
