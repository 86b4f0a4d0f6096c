/*
 * Decodes images from Base64 text, reads local files whole and picks a start folder; failures come
 * back as empty values.
 */
#include "ImageCodec.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

QImage ImageCodec::fromBase64(const QString &text)
{
    // Without a comma lastIndexOf gives -1, so mid(0) keeps the whole text;
    // "data:image/png;base64,AAAA" leaves "AAAA".
    const QString payload = text.mid(text.lastIndexOf(u',') + 1);
    // The default (non-strict) decoder skips characters outside the alphabet.
    const QByteArray bytes = QByteArray::fromBase64(payload.toLatin1());
    if (bytes.isEmpty()) return {};
    return QImage::fromData(bytes);
}

QByteArray ImageCodec::readFile(const QUrl &fileUrl)
{
    QFile file(fileUrl.toLocalFile());
    if (!fileUrl.isLocalFile() || !file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QUrl ImageCodec::pickerStartFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return QUrl::fromLocalFile(QDir(pictures).exists() ? pictures : QDir::homePath());
}
