#pragma once

#include <string>
#include <string_view>

// The value of one character of the standard Base64 alphabet; -1 for any other.
int base64Sextet(char c);
// Standard Base64 (padding optional) to bytes; empty on a character outside the alphabet.
std::string decodeBase64(std::string_view base64);
