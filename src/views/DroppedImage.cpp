/*
 * Turns the mime data of a drop into bytes in two steps. fromMimeData fills one of three members,
 * trying a local file path, then a decoded image, then encoded image data; loadBytes later works
 * from that member without the mime data. isAccepted makes the same three tests, so mime data it
 * accepts also yields an item.
 */
#include "DroppedImage.h"

#include <QBuffer>
#include <QFile>
#include <QMimeData>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The order is a preference: a drop offering both PNG and JPEG data is read as PNG.
const QStringList kImageFormats = {u"image/png"_s, u"image/jpeg"_s, u"image/tiff"_s};

// Only the first dropped address counts, and only as a local file.
std::optional<QString> firstFilePath(const QMimeData &mime)
{
    if (!mime.hasUrls()) return std::nullopt;
    const QList<QUrl> urls = mime.urls();
    if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
    return urls.first().toLocalFile();
}

std::optional<QString> imageFormat(const QMimeData &mime)
{
    for (const QString &format : kImageFormats)
        if (mime.hasFormat(format)) return format;
    return std::nullopt;
}

} // namespace

bool DroppedImage::isAccepted(const QMimeData &mime)
{
    return firstFilePath(mime) || mime.hasImage() || imageFormat(mime);
}

std::optional<DroppedImage> DroppedImage::fromMimeData(const QMimeData &mime)
{
    DroppedImage item;
    if (const auto path = firstFilePath(mime)) {
        item.m_filePath = *path;
    } else if (mime.hasImage()) {
        item.m_image = qvariant_cast<QImage>(mime.imageData());
    } else if (const auto format = imageFormat(mime)) {
        item.m_encodedImage = mime.data(*format);
    } else {
        return std::nullopt;
    }
    return item;
}

std::optional<QByteArray> DroppedImage::loadBytes() const
{
    if (!m_filePath.isEmpty()) {
        QFile file(m_filePath);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    }
    // Encoded data is decoded here, so that work falls on the thread calling loadBytes; data that
    // does not decode gives a null image.
    const QImage image = m_image.isNull() ? QImage::fromData(m_encodedImage) : m_image;
    if (image.isNull()) return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG") || jpeg.isEmpty()) return std::nullopt;
    return jpeg;
}
