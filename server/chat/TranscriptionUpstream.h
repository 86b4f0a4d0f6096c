#pragma once

#include "MultipartForm.h"
#include "http/HttpClient.h"
#include "http/ServerOptions.h"

#include <functional>
#include <string>

// What a provider's OpenAI-compatible "/audio/transcriptions" endpoint answered.
struct TranscriptionReply {
    enum class Outcome {
        Answered,    // status and body hold the provider's whole response
        Unreachable, // no response began
        BrokeOff,    // the response began but did not end
        TooLarge,    // the response was longer than a transcript can be
    };
    Outcome outcome = Outcome::Unreachable;
    int status = 0;
    std::string body;
    std::string failure; // the transport's reason when not answered
};

// Posts `form` to the provider and calls `done` once, on the client's thread, with its
// whole answer.
void postTranscription(HttpClient &client, const ProviderEndpoint &provider, EncodedForm form,
                       std::chrono::milliseconds timeout,
                       std::function<void(TranscriptionReply)> done);
