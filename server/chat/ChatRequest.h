#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// A validated question from the desktop, ready to be forwarded.
struct ChatRequest {
    static constexpr std::size_t kMaxMessages = 64; // the desktop sends at most 22

    std::string model;
    nlohmann::json messages; // [{"role", "content"}], the last one the user's question
    double temperature = 0.6;
    int maxTokens = 2048;
    std::optional<std::string> imageBase64;
    std::string imageMediaType;

    // The OpenAI-compatible streaming request: the image, if any, becomes an image
    // part of the last user message.
    nlohmann::json upstreamBody() const;
};

struct ChatRequestParse {
    std::optional<ChatRequest> request;
    std::string error; // why the body was refused
};

ChatRequestParse parseChatRequest(std::string_view body);
