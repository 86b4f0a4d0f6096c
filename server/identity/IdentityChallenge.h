#pragma once

#include <optional>
#include <string>

// Lets the desktop tell its own server from another user's on the same machine without
// the token crossing the wire: it sends a random nonce, the server answers with an HMAC
// under the token. The port the question arrived on is part of the message, so a server
// that passes the question on to the desktop's real one gets an answer that fails.
namespace identity {

// Nonces are 22 to 128 base64url characters (at least 128 random bits).
bool isWellFormedNonce(const std::string &nonce);

// Lower-case hex HMAC-SHA256 under `token` of "merrow-server identity <port> <nonce>";
// nothing for a malformed nonce or an empty token.
std::optional<std::string> challengeAnswer(const std::string &token, int port,
                                           const std::string &nonce);

} // namespace identity
