#pragma once

#include "FormFields.h"
#include "LoopbackHttpServer.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

// What the fake provider sends back for a request.
struct FakeAnswer {
    int status = 200;
    std::vector<std::string> writes;                // written verbatim, one chunk each
    std::chrono::milliseconds delayBeforeStatus{0}; // silence before anything is sent
    std::chrono::milliseconds delayBetweenWrites{0};
    bool dropAtEnd = false; // break the connection instead of ending the response
    bool streamed = true;   // a 200 answer as server-sent events, else one JSON body

    // The providers' streaming wire format: a role-only first delta, one content delta
    // per piece, a usage-only last chunk, then "data: [DONE]".
    static FakeAnswer streamOf(const std::vector<std::string> &pieces);
    // A provider's error response with its error object.
    static FakeAnswer providerError(int status, const std::string &message);
    // The transcription endpoint's answer: {"text": ...}.
    static FakeAnswer transcript(const std::string &text);

    static std::string event(const nlohmann::json &chunk); // "data: {...}\n\n"
    static std::string roleChunk();
    static std::string contentChunk(const std::string &text);
    static std::string deltaChunk(const nlohmann::json &delta);
    static std::string finishChunk(); // an empty delta with finish_reason "stop"
    static std::string usageChunk();
    static std::string keepAlive(); // ": keep-alive\n\n"
    static std::string done();      // "data: [DONE]\n\n"
};

// A provider speaking the OpenAI-compatible chat completion protocol on a loopback
// port, in the process of the test. It answers "/v1/chat/completions" (as a
// provider) and "/v1/ai/chat" (so the desktop client can read it directly), and
// "/v1/audio/transcriptions" with an answer of its own.
class FakeUpstream {
public:
    struct Received {
        std::string path;
        std::string authorization;
        nlohmann::json body;
        int remotePort = 0; // tells connections apart
        std::string contentType;
        std::map<std::string, FormField> form; // of a multipart body
    };

    FakeUpstream();
    ~FakeUpstream();

    void setAnswer(FakeAnswer answer);
    void setTranscriptionAnswer(FakeAnswer answer);
    std::string baseUrl() const; // "http://127.0.0.1:PORT/v1"
    std::string origin() const;  // "http://127.0.0.1:PORT"
    std::vector<Received> received() const;
    // How many responses ended because the reader went away or the answer ran out.
    int finishedResponses() const;

private:
    void take(const HttpRequest &request, const std::shared_ptr<HttpReply> &reply,
              FakeAnswer FakeUpstream::*which);
    void answer(const FakeAnswer &answer, const std::shared_ptr<HttpReply> &reply);
    bool pause(std::chrono::milliseconds duration); // false when shutting down
    // Sends `piece`; reached() waits until it has reached the connection and is false
    // when the reader is gone or when shutting down.
    using Written = std::shared_ptr<std::optional<bool>>;
    Written write(const std::shared_ptr<HttpReply> &reply, std::string piece);
    bool reached(const Written &written);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed; // a write reached the connection, or shutting down
    bool m_stopped = false;
    FakeAnswer m_answer;
    FakeAnswer m_transcription = FakeAnswer::transcript("");
    std::vector<Received> m_received;
    int m_finished = 0;
    std::vector<std::thread> m_answering; // one per request, pausing as its answer says
    LoopbackHttpServer m_http; // stopped first, while what its last callbacks touch lives
};
