/*
 * Checks room codes and keys by length and character, and joins a code with its key's digest into
 * a room id. The checks and the derivation are independent: roomId takes whatever it is given, so
 * a caller that relies on the format must check first. As a valid code cannot contain '/', the
 * first one in its id ends the code.
 */
#include "RoomKey.h"

#include <algorithm>
#include <openssl/evp.h>
#include <stdexcept>

namespace relay {

namespace {
constexpr std::size_t kMaxRoomCodeLength = 64;
constexpr std::size_t kMinRoomKeyLength = 22;
constexpr std::size_t kMaxRoomKeyLength = 128;

// Spelled out because std::isalnum depends on the locale and is undefined for negative char
// values.
bool isAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
} // namespace

bool isValidRoomCode(std::string_view code)
{
    return !code.empty() && code.size() <= kMaxRoomCodeLength &&
           std::all_of(code.begin(), code.end(), [](char c) {
               return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
           });
}

bool isWellFormedRoomKey(std::string_view key)
{
    return key.size() >= kMinRoomKeyLength && key.size() <= kMaxRoomKeyLength &&
           std::all_of(key.begin(), key.end(),
                       [](char c) { return isAsciiAlnum(c) || c == '-' || c == '_'; });
}

std::string roomKeyDigest(std::string_view key)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return std::string(reinterpret_cast<const char *>(digest), length);
}

std::string roomId(std::string_view code, std::string_view key)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id(code);
    id += '/';
    // Unsigned keeps the shift within 0 to 15: byte 0xa7 gives 10 and 7, so "a7".
    for (const unsigned char byte : roomKeyDigest(key)) {
        id += kHex[byte >> 4];
        id += kHex[byte & 0xf];
    }
    return id;
}

} // namespace relay
