#include "ImageMediaType.h"

#include <array>
#include <cstdint>
#include <vector>

namespace {

int sextet(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool isPaddedBase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    for (std::size_t i = 0; i < text.size() - padding; ++i)
        if (sextet(text[i]) < 0) return false;
    return true;
}

std::vector<std::uint8_t> decodePrefix(std::string_view base64, std::size_t bytes)
{
    std::vector<std::uint8_t> out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : base64) {
        const int value = sextet(c);
        if (value < 0 || out.size() >= bytes) break;
        buffer = (buffer << 6) | std::uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(buffer >> bits));
        }
    }
    return out;
}

bool startsWith(const std::vector<std::uint8_t> &bytes, std::size_t at, std::string_view magic)
{
    if (bytes.size() < at + magic.size()) return false;
    for (std::size_t i = 0; i < magic.size(); ++i)
        if (bytes[at + i] != std::uint8_t(magic[i])) return false;
    return true;
}

} // namespace

std::optional<std::string> imageMediaType(std::string_view base64)
{
    if (!isPaddedBase64(base64)) return std::nullopt;
    const auto head = decodePrefix(base64, 12);
    if (startsWith(head, 0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (startsWith(head, 0, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (startsWith(head, 0, "GIF87a") || startsWith(head, 0, "GIF89a")) return "image/gif";
    if (startsWith(head, 0, "RIFF") && startsWith(head, 8, "WEBP")) return "image/webp";
    return std::nullopt;
}
