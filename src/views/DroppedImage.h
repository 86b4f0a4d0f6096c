#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

class QMimeData;

// The first item of a drop onto the HUD, when it is a file or an image: a file goes out
// with its own bytes, an in-memory image as JPEG.
class DroppedImage {
public:
    // Whether a drag carries a file address or image data.
    static bool isAccepted(const QMimeData &mime);
    // Takes what the load needs out of the mime data (which lives on the main thread).
    static std::optional<DroppedImage> fromMimeData(const QMimeData &mime);

    // Reads the file, or encodes the image as JPEG; nothing when that fails. Runs on any
    // thread.
    std::optional<QByteArray> loadBytes() const;

private:
    QString m_filePath;
    QImage m_image;
    QByteArray m_encodedImage; // image data in a format of its own, not yet decoded
};
