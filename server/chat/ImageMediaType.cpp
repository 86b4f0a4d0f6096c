/*
 * Tells an image's type by checking that the whole text is padded Base64 and then comparing its
 * first decoded bytes with known signatures.
 */
#include "ImageMediaType.h"

#include "Base64.h"


namespace {

bool isPaddedBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    // At most two "=" count as padding; a third is then tested as a character and fails.
    while (padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (base64Sextet(text[i]) < 0) return false;
    return true;
}

bool startsWith(const std::string &bytes, std::size_t at, std::string_view magic)
{
    return bytes.size() >= at + magic.size() && bytes.compare(at, magic.size(), magic) == 0;
}

} // namespace

std::optional<std::string> imageMediaType(std::string_view base64)
{
    if (!isPaddedBase64(base64)) return std::nullopt;
    // 16 characters of 6 bits are 96 bits, and the furthest test, WEBP at offset 8, needs exactly
    // those 12 bytes.
    const std::string head = decodeBase64(base64.substr(0, 16)); // 12 bytes
    if (startsWith(head, 0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (startsWith(head, 0, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (startsWith(head, 0, "GIF87a") || startsWith(head, 0, "GIF89a")) return "image/gif";
    if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP")) return "image/webp";
    return std::nullopt;
}
