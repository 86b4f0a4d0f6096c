/*
 * Passes one provider's chat answer on to the waiting desktop as server-sent events. start posts
 * the body and ties the call's head, body and end events to a shared ProviderAnswer. onHead picks
 * a mode from the status and content type, and onBody and onEnd then act by that mode: an error or
 * plain JSON answer is gathered in m_pending and answered whole, while a stream is relayed line by
 * line. Once the call is running, a path that settles the reply first sets the mode to Over, so
 * later events do nothing.
 */
#include "ProviderAnswer.h"

#include "ProviderCall.h"
#include "ProviderError.h"
#include "http/JsonReply.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

constexpr std::string_view kDone = "data: [DONE]";

std::string_view trimmed(std::string_view text)
{
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    return text.substr(begin, text.find_last_not_of(" \t\r") - begin + 1);
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Invalid UTF-8 in a provider's text is replaced; the default handler would throw.
std::string dumped(const json &value)
{
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The message of a JSON object that carries an "error" member, else empty.
std::string errorIn(const std::string &text)
{
    // A cheap text search first, so that ordinary chunks are not parsed. The parse then decides,
    // since the word may also stand deeper inside the JSON.
    if (text.find("\"error\"") == std::string::npos) return {};
    const auto value = json::parse(text, nullptr, false);
    // Takes both {"error": ...} and the same object wrapped in an array of one.
    const json &object = value.is_array() && value.size() == 1 ? value.front() : value;
    if (!object.is_object() || !object.contains("error")) return {};
    return providerErrorMessage(text, 200);
}

// Whether a stream chunk says its choice is finished ("stop", "length", ...).
bool hasFinishReason(const std::string &data)
{
    if (data.find("finish_reason") == std::string::npos) return false;
    const auto chunk = json::parse(data, nullptr, false);
    if (!chunk.is_object() || !chunk.contains("choices") || !chunk["choices"].is_array())
        return false;
    const json &choices = chunk["choices"];
    // A finish_reason of null, as chunks in mid-answer may carry, does not count; a string in one
    // choice is enough.
    return std::any_of(choices.begin(), choices.end(), [](const json &choice) {
        return choice.is_object() && choice.contains("finish_reason") &&
               choice["finish_reason"].is_string();
    });
}

std::string event(const json &chunk)
{
    return "data: " + dumped(chunk) + "\n\n";
}

HttpResponse streamHead()
{
    HttpResponse head;
    head.contentType = "text/event-stream";
    head.headers.add("Cache-Control", "no-cache");
    // Asks an nginx proxy in front not to buffer, which would hold the events back.
    head.headers.add("X-Accel-Buffering", "no");
    return head;
}

} // namespace

void ProviderAnswer::start(HttpClient &client, const ProviderEndpoint &provider,
                           std::string providerName, std::string body,
                           std::chrono::milliseconds timeout, std::shared_ptr<HttpReply> reply,
                           Retry retry)
{
    // The three callbacks hold this pointer and keep the answer alive after start returns.
    auto answer = std::make_shared<ProviderAnswer>(std::move(providerName), reply, std::move(retry));
    ClientEvents events;
    events.head = [answer](int status, const HttpHeaders &headers) {
        answer->onHead(status, headers);
    };
    events.body = [answer](std::string piece) { answer->onBody(std::move(piece)); };
    events.end = [answer](bool complete, const std::string &failure) {
        answer->onEnd(complete, failure);
    };
    answer->m_call = postToProvider(client, provider, "/chat/completions", "application/json",
                                    "text/event-stream", std::move(body), timeout,
                                    std::move(events));
    if (!answer->m_call) {
        reply->send(errorResponse(502, "The model provider could not be reached (the provider "
                                       "address is not an http(s) address)"));
        return;
    }
    // Started after m_call is set, because the callbacks use it.
    answer->m_call->start();
}

ProviderAnswer::ProviderAnswer(std::string providerName, std::shared_ptr<HttpReply> reply,
                               Retry retry)
    : m_providerName(std::move(providerName)), m_reply(std::move(reply)), m_retry(std::move(retry))
{
}

void ProviderAnswer::onHead(int status, const HttpHeaders &headers)
{
    m_status = status;
    if (status >= 300 && status < 400) {
        // Following it could carry the provider key elsewhere.
        std::cout << "[Chat] The " << m_providerName << " provider answered " << status
                  << " (a redirect, not followed)" << std::endl;
        // Set before cancel, so that an end event arriving after it is ignored instead of being
        // reported as a second failure.
        m_mode = Mode::Over;
        m_call->cancel();
        m_reply->send(errorResponse(502, "The model provider answered with a redirect (" +
                                             std::to_string(status) + "), which is not followed"));
        return;
    }
    // The reply stays untouched until the error text is in, which leaves the retry free to use it.
    if (status < 200 || status >= 300) {
        m_mode = Mode::Error;
        return;
    }
    if (lowered(headers.value("Content-Type")).find("application/json") != std::string::npos) {
        m_mode = Mode::Plain;
        return;
    }
    // From here the reply has begun as a stream, so a later failure is shown by an error event or
    // a cut stream, not by a status.
    m_mode = Mode::Stream;
    m_reply->startStream(streamHead());
}

void ProviderAnswer::onBody(std::string piece)
{
    switch (m_mode) {
    case Mode::Error:
        // m_pending stays at or below kMaxErrorBody, so the subtraction cannot wrap; reaching the
        // limit ends the reading and answers with what is there.
        m_pending.append(piece, 0, std::min(piece.size(), kMaxErrorBody - m_pending.size()));
        if (m_pending.size() < kMaxErrorBody) return m_call->resume();
        m_call->cancel();
        return answerError();
    case Mode::Plain:
        m_pending += piece;
        if (m_pending.size() <= kMaxPlainBody) return m_call->resume();
        m_mode = Mode::Over;
        m_call->cancel();
        return m_reply->send(errorResponse(502, "The model provider's answer is too large"));
    case Mode::Stream: {
        m_pending += piece;
        std::string out;
        if (!relayLines(out)) return;
        // What is left after the full lines were taken out is one unfinished line, so the limit
        // applies to that line and not to the whole answer.
        if (m_pending.size() > kMaxLineBytes)
            return endCut(std::move(out), "it sent a line over 1 MiB");
        return writeThenResume(std::move(out));
    }
    case Mode::Waiting:
    case Mode::Over:
        return;
    }
}

void ProviderAnswer::onEnd(bool complete, const std::string &failure)
{
    switch (m_mode) {
    // Still waiting at the end means that no head has arrived.
    case Mode::Waiting:
        std::cout << "[Chat] Cannot reach the " << m_providerName << " provider: " << failure
                  << std::endl;
        m_mode = Mode::Over;
        return m_reply->send(
            errorResponse(502, "The model provider could not be reached (" + failure + ")"));
    case Mode::Error:
        return answerError();
    case Mode::Plain:
        if (complete) return answerPlain();
        m_mode = Mode::Over;
        return m_reply->send(
            errorResponse(502, "The model provider's answer broke off (" + failure + ")"));
    case Mode::Stream: {
        std::string out;
        // The stream's last line may lack its line break.
        std::string last = std::move(m_pending);
        m_pending.clear();
        if (!last.empty() && !relayLine(std::string(trimmed(last)), out)) return;
        // A provider may stop after a finish reason without sending [DONE], so the marker is added
        // here for the desktop.
        if (complete && m_sawProviderEnd) {
            m_mode = Mode::Over;
            m_reply->write(std::move(out) + std::string(kDone) + "\n\n", {});
            return m_reply->endStream();
        }
        return endCut(std::move(out), complete ? "it ended without its end marker" : failure);
    }
    case Mode::Over:
        return;
    }
}

// Pieces can break in mid-line. With "data: a\r\ndata: b" the first line is relayed without its
// "\r", and "data: b" stays in m_pending for the next piece or for onEnd.
bool ProviderAnswer::relayLines(std::string &out)
{
    std::size_t start = 0;
    for (std::size_t end; (end = m_pending.find('\n', start)) != std::string::npos;
         start = end + 1) {
        std::size_t length = end - start;
        if (length > 0 && m_pending[end - 1] == '\r') --length;
        if (!relayLine(m_pending.substr(start, length), out)) return false;
    }
    m_pending.erase(0, start);
    return true;
}

bool ProviderAnswer::relayLine(const std::string &line, std::string &out)
{
    const bool isData = line.rfind("data:", 0) == 0;
    const bool isComment = line.rfind(':', 0) == 0; // keeps idle connections alive
    // Other lines, blank separators among them, are dropped, and a kept line gets its own blank
    // line below, which makes it a complete event.
    if (!isData && !isComment) return true;
    if (isData) {
        const std::string data = line.substr(5);
        if (const std::string error = errorIn(data); !error.empty()) {
            std::cout << "[Chat] Provider failed mid-answer: " << error << std::endl;
            m_mode = Mode::Over;
            m_call->cancel();
            m_reply->write(std::move(out) + event({{"error", error}}), {});
            m_reply->cutStream();
            return false;
        }
        // Also "data:[DONE]", which is passed on as it is.
        if (trimmed(data) == "[DONE]" || hasFinishReason(data)) m_sawProviderEnd = true;
    }
    out += line;
    out += "\n\n";
    if (isData && trimmed(line) == kDone) {
        m_mode = Mode::Over;
        m_reply->write(std::move(out), {});
        m_reply->endStream();
        // The reply is complete, but the call is given kDrainGrace to run out instead of being
        // cancelled.
        m_call->drain(kDrainGrace);
        return false;
    }
    return true;
}

void ProviderAnswer::writeThenResume(std::string out)
{
    // With nothing to write there is no callback that would resume the call, so it is done here.
    if (out.empty()) return m_call->resume();
    // The next piece is asked for once this one has been written, so a slow desktop slows the
    // provider down instead of filling memory.
    m_reply->write(std::move(out), [self = shared_from_this()](bool written) {
        if (written)
            self->m_call->resume();
        else
            self->m_call->cancel(); // the desktop went away
    });
}

void ProviderAnswer::endCut(std::string out, const std::string &why)
{
    std::cout << "[Chat] Provider stream broke off: " << why << std::endl;
    m_mode = Mode::Over;
    m_call->cancel();
    if (!out.empty()) m_reply->write(std::move(out), {});
    m_reply->cutStream();
}

void ProviderAnswer::answerError()
{
    m_mode = Mode::Over;
    std::cout << "[Chat] The " << m_providerName << " provider answered " << m_status
              << std::endl;
    const std::string message = providerErrorMessage(m_pending, m_status);
    // A true result means that a new call now owns m_reply, so sending here as well would answer
    // twice.
    if (m_retry && m_retry(m_status, message)) return;
    m_reply->send(errorResponse(m_status, message));
}

void ProviderAnswer::answerPlain()
{
    m_mode = Mode::Over;
    // A provider can report an error under a 2xx status; it becomes a 502.
    if (const std::string error = errorIn(m_pending); !error.empty())
        return m_reply->send(errorResponse(502, error));
    const auto whole = json::parse(m_pending, nullptr, false);
    // Points into whole and stays null when the shape does not fit, which ends in the 502 below.
    const json *message = nullptr;
    if (whole.is_object() && whole.contains("choices") && whole["choices"].is_array() &&
        !whole["choices"].empty() && whole["choices"][0].is_object() &&
        whole["choices"][0].contains("message") && whole["choices"][0]["message"].is_object())
        message = &whole["choices"][0]["message"];
    std::string body;
    // Reasoning goes before the content. A message with just the content "Hi" gives one event with
    // the delta {"content": "Hi"}, followed by the end marker.
    for (const char *key : {"reasoning_content", "content"})
        if (message && message->contains(key) && (*message)[key].is_string())
            body += event({{"choices", json::array({{{"index", 0},
                                                     {"delta", {{key, (*message)[key]}}},
                                                     {"finish_reason", nullptr}}})}});
    if (body.empty())
        return m_reply->send(errorResponse(502, "The model provider's answer had no text"));
    HttpResponse response = streamHead();
    response.body = body + std::string(kDone) + "\n\n";
    m_reply->send(std::move(response));
}
