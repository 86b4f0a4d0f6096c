#pragma once

#include "http/HttpClient.h"
#include "http/HttpReply.h"
#include "http/ServerOptions.h"

#include <functional>
#include <memory>
#include <string>

// One question's request to a provider, its answer passed on to the desktop as it
// arrives: a stream line by line, with the provider's pace (the next piece is read once
// the desktop took the last one); an error answer as {"error": message} with the
// provider's status; a plain JSON answer (a provider ignoring "stream") as a stream of
// one piece. A stream is complete only with the provider's own end, "[DONE]" or a final
// finish_reason; anything else reaches the desktop cut off, after an error event when
// the provider said why.
class ProviderAnswer : public std::enable_shared_from_this<ProviderAnswer> {
public:
    static constexpr std::size_t kMaxErrorBody = 64 * 1024;
    static constexpr std::size_t kMaxPlainBody = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxLineBytes = 1024 * 1024;
    // After "[DONE]" the rest of the response is read within this, so the connection
    // can serve the next question.
    static constexpr std::chrono::seconds kDrainGrace{1};

    // Given an error answer's status and message, true when it has asked again in its place
    // (the error then never reaches the desktop).
    using Retry = std::function<bool(int status, const std::string &message)>;

    // `providerName` names the provider in the log.
    static void start(HttpClient &client, const ProviderEndpoint &provider,
                      std::string providerName, std::string body,
                      std::chrono::milliseconds timeout, std::shared_ptr<HttpReply> reply,
                      Retry retry = {});

    ProviderAnswer(std::string providerName, std::shared_ptr<HttpReply> reply, Retry retry = {});

private:
    enum class Mode { Waiting, Stream, Plain, Error, Over };

    void onHead(int status, const HttpHeaders &headers);
    void onBody(std::string piece);
    void onEnd(bool complete, const std::string &failure);

    // Turns the complete lines of m_pending into what goes to the desktop; false once
    // the answer is over.
    bool relayLines(std::string &out);
    bool relayLine(const std::string &line, std::string &out);
    void writeThenResume(std::string out);
    void endCut(std::string out, const std::string &why);
    void answerPlain();
    void answerError();

    const std::string m_providerName;
    const std::shared_ptr<HttpReply> m_reply;
    const Retry m_retry;
    std::shared_ptr<ClientCall> m_call;
    Mode m_mode = Mode::Waiting;
    int m_status = 0;
    std::string m_pending; // the body so far (errors, plain answers) or the unfinished line
    bool m_sawProviderEnd = false; // a final finish_reason, or "[DONE]" spelt otherwise
};
