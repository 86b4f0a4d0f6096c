#pragma once

#include "MultipartForm.h"
#include "ProviderConnections.h"
#include "http/ServerOptions.h"

#include <string>

// What a provider's OpenAI-compatible "/audio/transcriptions" endpoint answered.
struct TranscriptionReply {
    enum class Outcome {
        Answered,    // status and body hold the provider's whole response
        Unreachable, // no response began
        BrokeOff,    // the response began but did not end
    };
    Outcome outcome = Outcome::Unreachable;
    int status = 0;
    std::string body;
    std::string failure; // the transport's reason when not answered
};

// Posts `form` to the provider and waits for its whole answer.
TranscriptionReply postTranscription(ProviderConnections &connections,
                                     const ProviderEndpoint &provider, const EncodedForm &form);
