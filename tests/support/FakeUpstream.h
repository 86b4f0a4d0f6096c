#pragma once

#include "FormFields.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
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
// "/v1/audio/transcriptions" with an answer of its own. A thread per connection
// answers with blocking writes, each piece its own chunk the moment it is due; it
// shares no code with the server's engine, so each checks the other.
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
    void acceptUntilStopped();
    void serve(int connection);
    // Answers one request; false when the connection ends with it.
    bool answer(boost::asio::ip::tcp::socket &socket, const FakeAnswer &answer, bool keepAlive);
    bool pause(std::chrono::milliseconds duration); // false when shutting down

    mutable std::mutex m_mutex;
    std::condition_variable m_stopping;
    bool m_stopped = false;
    FakeAnswer m_answer;
    FakeAnswer m_transcription = FakeAnswer::transcript("");
    std::vector<Received> m_received;
    int m_finished = 0;
    int m_listener = -1;
    int m_port = 0;
    std::vector<int> m_open; // connections, shut down when stopping
    std::vector<std::thread> m_serving;
    std::thread m_accepting;
};
