/*
 * Turns an image with an optional prompt into a question for GroqService and hands back that
 * call's future unchanged.
 */
#include "GroqVisionService.h"

#include "GroqService.h"
#include "core/AppState.h"

GroqVisionService::GroqVisionService(AppState &state, GroqService &chat, QObject *parent)
    : QObject(parent), m_state(state), m_chat(chat)
{
}

GroqVisionService *GroqVisionService::shared()
{
    static auto *instance =
        new GroqVisionService(*AppState::shared(), *GroqService::shared(), AppState::shared());
    return instance;
}

QFuture<void> GroqVisionService::analyzeImage(const QString &imageBase64,
                                              const std::optional<QString> &prompt,
                                              const std::optional<QString> &model)
{
    // A prompt of white space alone counts as missing, but a usable one is passed on untrimmed.
    const QString question =
        prompt && !prompt->trimmed().isEmpty() ? *prompt : QString::fromLatin1(kDefaultQuestion);
    m_state.clearAttachedImage();
    // Only an absent model falls back to the selected one; an empty string would be passed on as
    // given.
    const QString chosenModel = model.value_or(m_state.selectedModel());
    // An answer still streaming ends first, so the part received is in the history sent.
    m_chat.cancel();
    return m_chat.askStreaming(question, imageBase64, chosenModel, m_state.systemPrompt(),
                               m_state.messageHistory());
}
