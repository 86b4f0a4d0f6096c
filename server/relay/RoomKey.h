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

} // namespace relay
