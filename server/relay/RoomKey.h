#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace relay {

// Room codes are short names of URL-unreserved characters; keys are base64url texts of at
// least 22 characters (128 bits and more). Only a digest of a key is ever stored.
bool isValidRoomCode(std::string_view code);
bool isWellFormedRoomKey(std::string_view key);
std::string roomKeyDigest(std::string_view key);

// The room a code opens under a key: every key has a room of its own under any code, so
// holding codes keeps no one out and a stranger's key finds an empty room whether or not
// the code is in use. The code, "/" and the key's SHA-256 in lower-case hex.
std::string roomId(std::string_view code, std::string_view key);

} // namespace relay
