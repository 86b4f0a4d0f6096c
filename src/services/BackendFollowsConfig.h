#pragma once

class AppState;
class EmbeddedBackend;
class GroqService;

// The share switch: when the config changes, the server starts again on its new reach,
// and the store and the chat take its address and token.
void makeBackendFollowConfig(AppState &state, EmbeddedBackend &backend, GroqService &chat);
