#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// How the question's image goes upstream.
struct ImageDelivery {
    bool asImage = true;                  // the model takes images
    std::optional<std::string> imageText; // the text read from it; nullopt when not read
};

// A validated question from the desktop, ready to be forwarded.
struct ChatRequest {
    static constexpr std::size_t kMaxMessages = 64; // the desktop sends at most 22

    std::string model;
    nlohmann::json messages; // [{"role", "content"}], the last one the user's question
    double temperature = 0.6;
    int maxTokens = 2048;
    std::optional<std::string> imageBase64;
    std::string imageMediaType;

    // The OpenAI-compatible streaming request. The image, if any, becomes an image part of
    // the last user message; the text read from it joins the question; a model that takes
    // no images gets that text alone.
    nlohmann::json upstreamBody(const ImageDelivery &delivery = {}) const;
};

struct ChatRequestParse {
    std::optional<ChatRequest> request;
    std::string error; // why the body was refused
};

ChatRequestParse parseChatRequest(std::string_view body);
