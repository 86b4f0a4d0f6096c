/*
 * Turns a nonce into a keyed answer, checking its length and alphabet before anything is hashed
 * with the token.
 */
#include "IdentityChallenge.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace identity {

bool isWellFormedNonce(const std::string &nonce)
{
    // At 6 bits a character, 22 characters can hold 132 bits, while 21 would hold only 126.
    if (nonce.size() < 22 || nonce.size() > 128) return false;
    for (const char c : nonce) {
        const bool base64url = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                               (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!base64url) return false;
    }
    return true;
}

std::optional<std::string> challengeAnswer(const std::string &token, int port,
                                           const std::string &nonce)
{
    if (token.empty() || !isWellFormedNonce(nonce)) return std::nullopt;
    const std::string message = "merrow-server identity " + std::to_string(port) + ' ' + nonce;
    // Sized for OpenSSL's largest digest; SHA-256 fills 32 bytes and reports that in length, so
    // the answer has 64 characters.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), token.data(), int(token.size()),
              reinterpret_cast<const unsigned char *>(message.data()), message.size(), digest,
              &length))
        return std::nullopt;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0x3a becomes '3', then 'a'.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

} // namespace identity
