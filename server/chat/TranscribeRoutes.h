#pragma once

#include "http/HttpClient.h"
#include "http/Router.h"
#include "http/ServerOptions.h"

// POST /v1/ai/transcribe: the OpenAI-compatible transcription form (a "file" part holding
// a WAV recording, an optional "model"), passed on to the default provider's
// "/audio/transcriptions"; answers {"text": ...} or {"error": ...}. `client` outlives the
// router.
void registerTranscribeRoutes(Router &router, const ServerOptions &options, HttpClient &client);
