#pragma once

#include <optional>
#include <string>
#include <string_view>

// The media type of a Base64-encoded image, read from the image's leading bytes;
// nullopt when the text is not standard padded Base64 or the image is not JPEG, PNG,
// GIF or WebP.
std::optional<std::string> imageMediaType(std::string_view base64);
