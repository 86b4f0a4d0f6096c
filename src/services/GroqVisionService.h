#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <optional>

class AppState;
class GroqService;

// Asks about an image (usually a snipped screen region) through the chat client; the
// answer streams into the conversation like a typed question's.
class GroqVisionService : public QObject {
    Q_OBJECT
public:
    static constexpr auto kDefaultQuestion =
        "Analyze this question/code snippet and provide a clear, concise answer.";

    GroqVisionService(AppState &state, GroqService &chat, QObject *parent = nullptr);
    static GroqVisionService *shared();

    // Fails with the chat client's MerrowError, after the store shows it.
    QFuture<void> analyzeImage(const QString &imageBase64,
                               const std::optional<QString> &prompt = std::nullopt,
                               const std::optional<QString> &model = std::nullopt);

private:
    AppState &m_state;
    GroqService &m_chat;
};
