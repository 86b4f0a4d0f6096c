#pragma once

#include "MultipartForm.h"
#include "ProviderConnections.h"
#include "http/ServerOptions.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

// POST /v1/ai/transcribe: the OpenAI-compatible transcription form (a "file" part holding
// a WAV recording, an optional "model"), passed on to the default provider's
// "/audio/transcriptions"; answers {"text": ...} or {"error": ...}.
struct TranscribeAnswer {
    int status = 200;
    nlohmann::json body;
};
// The request as its raw body...
TranscribeAnswer transcribe(const ServerOptions &options, ProviderConnections &connections,
                            std::string_view contentType, std::string_view body);
// ...or as the parts of a form the HTTP engine has already taken apart.
TranscribeAnswer transcribe(const ServerOptions &options, ProviderConnections &connections,
                            std::vector<FormPart> parts);

void registerTranscribeRoutes(httplib::Server &http, const ServerOptions &options);
