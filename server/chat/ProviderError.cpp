/*
 * Finds the most readable text in an error body, trying the JSON forms first, then the trimmed raw
 * body, then a sentence made from the status.
 */
#include "ProviderError.h"

#include <nlohmann/json.hpp>

namespace {

// Unwraps a one-element array by calling itself; an empty result means no usable message was
// found.
std::string messageOf(const nlohmann::json &value)
{
    if (value.is_array() && value.size() == 1) return messageOf(value.front());
    if (!value.is_object()) return {};
    const auto error = value.find("error");
    if (error == value.end()) return {};
    if (error->is_string()) return error->get<std::string>();
    if (error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string()) return message->get<std::string>();
    }
    return {};
}

std::string trimmed(const std::string &text)
{
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

} // namespace

std::string providerErrorMessage(const std::string &body, int status)
{
    // With exceptions off, invalid JSON parses to a discarded value that is neither array nor
    // object, so the raw text is used next.
    if (auto message = messageOf(nlohmann::json::parse(body, nullptr, false)); !message.empty())
        return message;
    if (auto text = trimmed(body); !text.empty()) return text;
    return "The model provider answered with status " + std::to_string(status);
}
