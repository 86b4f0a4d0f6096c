/*
 * On each configChanged, restarts the backend and waits for its address before passing address and
 * token to the state, then configures the chat last.
 */
#include "BackendFollowsConfig.h"

#include "EmbeddedBackend.h"
#include "GroqService.h"
#include "core/AppState.h"

void makeBackendFollowConfig(AppState &state, EmbeddedBackend &backend, GroqService &chat)
{
    QObject::connect(&state, &AppState::configChanged, &backend, [&state, &backend, &chat] {
        backend.restart(state.config());
        backend.waitForAddress();
        state.useBackend(backend.baseURL(), backend.token());
        chat.setConfig(state.config());
    });
}
