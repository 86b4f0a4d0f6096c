#pragma once

#include <string>

// The message of a provider's error response: the "message" of its error object
// (OpenAI style, also inside Gemini's one-element array), an "error" string, or
// else the body text itself.
std::string providerErrorMessage(const std::string &body, int status);
