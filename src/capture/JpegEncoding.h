#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>

namespace JpegEncoding {
inline constexpr int kQuality = 85;
// The image as JPEG at quality 85; nothing when the encoder fails.
std::optional<QByteArray> encode(const QImage &image);
} // namespace JpegEncoding
