#pragma once

#include <string>

// The message of a provider's error response: the "message" of its error object
// (OpenAI style, also inside Gemini's one-element array), an "error" string, or
// else the body text itself.
std::string providerErrorMessage(const std::string &body, int status);

// Why a request for the default provider cannot be served: nothing is configured.
inline constexpr const char *kNoDefaultProviderMessage =
    "No model provider is configured: set --groq-key or GROQ_API_KEY, or point "
    "--upstream (MERROW_UPSTREAM) at an OpenAI-compatible server";
