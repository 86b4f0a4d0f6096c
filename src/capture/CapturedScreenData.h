#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

// The result of a capture.
struct CapturedScreenData {
    QImage image;        // the captured pixels at device resolution
    QImage displayImage; // the same pixels, shown at the rectangle's size in points
    QString base64JPEG;  // JPEG at quality 85, standard Base64 without line breaks
    QRectF rect;         // the rectangle asked for, global bottom-left points, unchanged
};
