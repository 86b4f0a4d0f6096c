#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

class AppState;
class AudioInput;
class Countdown;
class GroqService;
class Permissions;
class SpeechRecognizer;
class TranscriptionService;

// Listens for a spoken question: the words appear live in the HUD and, once the speaker
// has been silent for kSilenceDelay, the transcript goes to the model like a typed
// question. It follows AppState's voice requests; everything it shows goes through
// AppState.
class VoiceListeningService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSilenceDelay{2200};
    // How long a reason why listening could not start stays in the banner's place.
    static constexpr std::chrono::milliseconds kNoticeDuration{4000};
    // The longest utterance kept for the provider's transcription (5 minutes, well under
    // the backend's request limit); a longer one is sent as the offline text.
    static constexpr qsizetype kMaxRecordingBytes = 5 * 60 * 16000 * 2;

    VoiceListeningService(AppState &state, Permissions &permissions, AudioInput &audio,
                          SpeechRecognizer &recognizer, Countdown &silenceTimer, GroqService &chat,
                          TranscriptionService &transcription, QObject *parent = nullptr);
    ~VoiceListeningService() override;

    // The production instance.
    static VoiceListeningService *shared();

    void toggleListening();
    // Asks for the permissions, then listens; returns at once.
    void startListening();
    // With `shouldSubmit` and a transcript, sends the transcript as a question.
    void stopListening(bool shouldSubmit);

private:
    std::optional<QString> beginRecognition();
    void tearDownAudio();
    void handleTranscript(const QString &text);
    void record(const QByteArray &samples);
    void submit(const QString &offlineText, const QByteArray &recording);
    void failListening(const QString &description);
    void showNotice(const QString &text);

    AppState &m_state;
    Permissions &m_permissions;
    AudioInput &m_audio;
    SpeechRecognizer &m_recognizer;
    Countdown &m_silenceTimer;
    GroqService &m_chat;
    TranscriptionService &m_transcription;
    QString m_lastSpokenText;
    QByteArray m_recording; // this listening period's audio, for the provider
    bool m_recordingTooLong = false;
    QTimer m_noticeTimer;
};
