/*
 * Turns the body of a chat call into a checked ChatRequest and later turns that request into the
 * JSON sent to the provider. parseChatRequest tests one field after another and returns at the
 * first fault with a message for the caller, so a filled request has passed every test.
 * upstreamBody then relies on those tests, above all that messages is not empty and ends with a
 * user message. It is const and works on a copy, so one request can be sent twice with a different
 * ImageDelivery.
 */
#include "ChatRequest.h"

#include "ImageMediaType.h"

using nlohmann::json;

namespace {

// Counted in bytes: a name of 200 passes, one of 201 is refused.
constexpr std::size_t kMaxModelLength = 200;
constexpr int kMaxTokensLimit = 131072;

ChatRequestParse refuse(std::string error)
{
    return {std::nullopt, std::move(error)};
}

bool isRole(const json &role)
{
    return role.is_string() && (role == "system" || role == "user" || role == "assistant");
}

} // namespace

ChatRequestParse parseChatRequest(std::string_view body)
{
    // With exceptions turned off, bad JSON comes back as a discarded value, which must be tested
    // before anything is looked up in it.
    const json root = json::parse(body, nullptr, false);
    if (root.is_discarded()) return refuse("The request body is not valid JSON");
    if (!root.is_object()) return refuse("The request body must be a JSON object");

    ChatRequest request;
    const auto model = root.find("model");
    if (model == root.end() || !model->is_string() ||
        model->get_ref<const std::string &>().empty() ||
        model->get_ref<const std::string &>().size() > kMaxModelLength)
        return refuse("\"model\" must be a non-empty string");
    request.model = model->get<std::string>();

    const auto messages = root.find("messages");
    if (messages == root.end() || !messages->is_array() || messages->empty())
        return refuse("\"messages\" must be a non-empty array");
    if (messages->size() > ChatRequest::kMaxMessages)
        return refuse("Too many messages: at most " + std::to_string(ChatRequest::kMaxMessages));
    // Built afresh from role and content, so other members a message carries do not go upstream.
    request.messages = json::array();
    for (std::size_t i = 0; i < messages->size(); ++i) {
        const json &message = (*messages)[i];
        // is_object comes first because value() throws on anything else; a missing role becomes
        // null, which isRole rejects.
        if (!message.is_object() || !isRole(message.value("role", json())) ||
            !message.contains("content") || !message["content"].is_string())
            return refuse("messages[" + std::to_string(i) +
                          "] must have a \"role\" of system, user or assistant and a string "
                          "\"content\"");
        request.messages.push_back({{"role", message["role"]}, {"content", message["content"]}});
    }
    if (request.messages.back()["role"] != "user")
        return refuse("The last message must be the user's question");

    // An absent field keeps the default from ChatRequest, but an explicit null is present and not
    // a number, so it is refused.
    if (const auto temperature = root.find("temperature"); temperature != root.end()) {
        if (!temperature->is_number() || *temperature < 0 || *temperature > 2)
            return refuse("\"temperature\" must be a number from 0 to 2");
        request.temperature = temperature->get<double>();
    }
    if (const auto maxTokens = root.find("max_tokens"); maxTokens != root.end()) {
        if (!maxTokens->is_number_integer() || *maxTokens < 1 || *maxTokens > kMaxTokensLimit)
            return refuse("\"max_tokens\" must be an integer from 1 to " +
                          std::to_string(kMaxTokensLimit));
        // The range test above makes the narrowing to int lossless.
        request.maxTokens = maxTokens->get<int>();
    }
    // Just the type is checked; the value is not kept in the request.
    if (const auto version = root.find("app_version");
        version != root.end() && !version->is_string())
        return refuse("\"app_version\" must be a string");
    if (const auto image = root.find("image_base64"); image != root.end()) {
        if (!image->is_string()) return refuse("\"image_base64\" must be a string");
        const auto &text = image->get_ref<const std::string &>();
        // An empty string counts as no image and leaves imageBase64 unset.
        if (!text.empty()) {
            auto mediaType = imageMediaType(text);
            if (!mediaType)
                return refuse("\"image_base64\" is not Base64 of a JPEG, PNG, GIF or WebP image");
            request.imageBase64 = text;
            request.imageMediaType = std::move(*mediaType);
        }
    }
    return {std::move(request), {}};
}

namespace {

// The question with what was read from its image.
std::string withImageText(const std::string &question, const ImageDelivery &delivery)
{
    // Not read at all, as opposed to read and found empty, which adds one of the notes below.
    if (!delivery.imageText) return question;
    if (!delivery.imageText->empty())
        return question + "\n\nText read from the attached image:\n```\n" + *delivery.imageText +
               "\n```";
    if (delivery.asImage) return question + "\n\n(No text could be read from the attached image.)";
    return question + "\n\n(An image was attached, but no text could be read from it and this "
                      "model cannot see images.)";
}

} // namespace

json ChatRequest::upstreamBody(const ImageDelivery &delivery) const
{
    json upstreamMessages = messages;
    if (imageBase64) {
        // A reference into the copy, so the text has to be taken out before content is replaced by
        // an array.
        json &question = upstreamMessages.back();
        const std::string text = withImageText(question["content"].get<std::string>(), delivery);
        if (delivery.asImage)
            question["content"] = json::array(
                {{{"type", "text"}, {"text", text}},
                 {{"type", "image_url"},
                  {"image_url", {{"url", "data:" + imageMediaType + ";base64," + *imageBase64}}}}});
        else
            question["content"] = text;
    }
    return {{"model", model},
            {"messages", std::move(upstreamMessages)},
            {"temperature", temperature},
            {"max_tokens", maxTokens},
            {"stream", true}};
}
