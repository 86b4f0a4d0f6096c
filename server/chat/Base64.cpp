/*
 * Turns Base64 text into bytes, gathering six bits per character and emitting a byte whenever
 * eight are there. Padding is optional; a foreign character, even a line break, empties the whole
 * result.
 */
#include "Base64.h"

#include <cstdint>

int base64Sextet(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string decodeBase64(std::string_view base64)
{
    while (!base64.empty() && base64.back() == '=')
        base64.remove_suffix(1);
    std::string out;
    out.reserve(base64.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : base64) {
        const int value = base64Sextet(c);
        if (value < 0) return {};
        buffer = (buffer << 6) | std::uint32_t(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(char((buffer >> bits) & 0xFF));
        }
    }
    // Leftover bits are dropped: "TWE=" gives "Ma" and two spare bits.
    return out;
}
