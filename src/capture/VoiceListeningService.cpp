/*
 * Turns microphone audio into a question for the chat. Samples go to the offline recognizer and,
 * if AppState prefers the provider, into a recording as well; each transcript starts the silence
 * countdown, whose end stops listening and submits. AppState's listening flag gates recording and
 * the countdown's effect. Failures from audio or recognizer meet in failListening, which stops
 * without submitting and shows a notice.
 */
#include "VoiceListeningService.h"

#include "core/AppState.h"
#include "core/Countdown.h"
#include "platform/AudioInput.h"
#include "platform/Permissions.h"
#include "platform/SpeechRecognizer.h"
#include "services/GroqService.h"
#include "services/MerrowError.h"
#include "services/TranscriptionService.h"

#include <iostream>

using namespace Qt::StringLiterals;

VoiceListeningService::VoiceListeningService(AppState &state, Permissions &permissions,
                                             AudioInput &audio, SpeechRecognizer &recognizer,
                                             Countdown &silenceTimer, GroqService &chat,
                                             TranscriptionService &transcription, QObject *parent)
    : QObject(parent), m_state(state), m_permissions(permissions), m_audio(audio),
      m_recognizer(recognizer), m_silenceTimer(silenceTimer), m_chat(chat),
      m_transcription(transcription)
{
    // Single shot: each notice is cleared once, and showNotice restarts the time for a newer one.
    m_noticeTimer.setSingleShot(true);
    connect(&m_noticeTimer, &QTimer::timeout, this, [this] { m_state.setVoiceNotice(QString()); });
    connect(&m_audio, &AudioInput::captured, this, &VoiceListeningService::record);
    connect(&m_audio, &AudioInput::failed, this, &VoiceListeningService::failListening);
    connect(&m_recognizer, &SpeechRecognizer::transcribed, this,
            &VoiceListeningService::handleTranscript);
    connect(&m_recognizer, &SpeechRecognizer::failed, this, &VoiceListeningService::failListening);
    connect(&m_state, &AppState::voiceListeningStartRequested, this,
            &VoiceListeningService::startListening);
    connect(&m_state, &AppState::voiceListeningStopRequested, this,
            &VoiceListeningService::stopListening);
}

VoiceListeningService::~VoiceListeningService()
{
    // The countdown is only referenced here and its callback holds this object, so it must be
    // cancelled before the object goes.
    m_silenceTimer.cancel();
    tearDownAudio();
}

VoiceListeningService *VoiceListeningService::shared()
{
    // Built on the first call and kept for later ones; AppState is the parent and deletes it.
    static VoiceListeningService *instance = [] {
        AppState *state = AppState::shared();
        return new VoiceListeningService(
            *state, Permissions::platform(), AudioInput::platform(), SpeechRecognizer::platform(),
            *new TimerCountdown, *GroqService::shared(), *TranscriptionService::shared(), state);
    }();
    return instance;
}

void VoiceListeningService::toggleListening()
{
    if (m_state.isVoiceListening())
        stopListening(true);
    else
        startListening();
}

// On Linux the answers say whether the speech model is installed and whether an input
// device exists; the reason goes into the banner's place instead of being swallowed.
void VoiceListeningService::startListening()
{
    if (m_state.isVoiceListening()) return;
    // The microphone is asked for only after speech recognition is granted, so a refusal shows one
    // notice. Listening begins in the inner callback, after this method may have returned.
    m_permissions.requestSpeechRecognition(this, [this](bool granted) {
        if (!granted) {
            showNotice(u"Speech model not installed (pocketsphinx-en-us)"_s);
            return;
        }
        m_permissions.requestMicrophone(this, [this](bool granted) {
            if (!granted) {
                showNotice(u"No microphone or other audio input found"_s);
                return;
            }
            if (const std::optional<QString> error = beginRecognition()) failListening(*error);
        });
    });
}

std::optional<QString> VoiceListeningService::beginRecognition()
{
    // Ends whatever an earlier period left running before the recognizer begins again.
    tearDownAudio();
    // A recognizer that cannot begin returns here, before the listening flag is set or the old
    // text is dropped.
    if (std::optional<QString> error = m_recognizer.begin()) return error;
    m_lastSpokenText.clear();
    m_recording.clear();
    m_recordingTooLong = false;
    m_state.setLiveVoiceTranscript(QString());
    // Set before the audio starts, because record drops samples while the flag is off.
    m_state.setIsVoiceListening(true);
    m_noticeTimer.stop();
    m_state.setVoiceNotice(QString());
    // An error from here comes back with the flag already on; the caller's failListening turns it
    // off again.
    return m_audio.start(m_state.voiceInputDevice());
}

void VoiceListeningService::tearDownAudio()
{
    m_recognizer.cancel();
    if (m_audio.isRunning()) m_audio.stop();
}

void VoiceListeningService::record(const QByteArray &samples)
{
    if (!m_state.isVoiceListening()) return;
    m_recognizer.append(samples);
    if (!m_state.prefersProviderTranscription() || m_recordingTooLong) return;
    // The limit is 9,600,000 bytes and may be reached exactly. With 9,599,000 held, a block of
    // 2,000 goes over: the recording is dropped and the flag keeps the rest out, so no partial
    // recording is sent. The recognizer still gets the samples.
    m_recordingTooLong = m_recording.size() + samples.size() > kMaxRecordingBytes;
    if (m_recordingTooLong)
        m_recording.clear();
    else
        m_recording.append(samples);
}

void VoiceListeningService::handleTranscript(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Blank results neither replace the last text nor touch the countdown.
    if (trimmed.isEmpty()) return;
    // Each transcript replaces the one before it instead of being appended.
    m_lastSpokenText = trimmed;
    m_state.setLiveVoiceTranscript(trimmed);
    m_state.setSelectedTab(HUDTab::AiAssistant);
    m_silenceTimer.start(kSilenceDelay, [this] {
        // Checked again when the countdown ends, as listening may have stopped or the text may
        // have been sent meanwhile.
        if (m_state.isVoiceListening() && !m_lastSpokenText.isEmpty()) stopListening(true);
    });
}

void VoiceListeningService::stopListening(bool shouldSubmit)
{
    m_silenceTimer.cancel();
    tearDownAudio();
    m_state.setIsVoiceListening(false);
    // A copy, taken because the member is cleared before the text is submitted.
    const QString text = m_lastSpokenText.trimmed();
    if (!shouldSubmit || text.isEmpty()) return;
    m_lastSpokenText.clear();
    m_state.setLiveVoiceTranscript(QString());
    // The exchange hands the audio over and leaves the member empty, so the same recording is not
    // sent twice.
    submit(text, std::exchange(m_recording, {}));
}

// The provider's transcript replaces the offline one when it comes; without a provider
// (503) or on any failure the offline text goes as it is.
void VoiceListeningService::submit(const QString &offlineText, const QByteArray &recording)
{
    // Empty when the provider is not preferred, the recording grew too long or no samples came;
    // the offline text then goes straight to the chat.
    if (recording.isEmpty()) {
        m_chat.ask(offlineText, m_state.attachedImageBase64Text());
        return;
    }
    m_transcription.transcribe(recording).then(this, [this, offlineText](QFuture<QString> done) {
        QString text;
        try {
            // result() rethrows a failed transcription's error. The text then stays empty, as it
            // also does for a blank transcript, and the offline text is used below.
            text = done.result().trimmed();
        } catch (const MerrowError &error) {
            if (error.code != 503)
                std::cout << "[VoiceListening] Transcription failed, sending the offline text: "
                          << error.description.toStdString() << std::endl;
        }
        // The attached image is read now, when the transcription has ended, not when listening
        // stopped.
        m_chat.ask(text.isEmpty() ? offlineText : text, m_state.attachedImageBase64Text());
    });
}

void VoiceListeningService::failListening(const QString &description)
{
    std::cout << "[VoiceListening] " << description.toStdString() << std::endl;
    stopListening(false);
    showNotice(description);
}

void VoiceListeningService::showNotice(const QString &text)
{
    m_state.setVoiceNotice(text);
    m_noticeTimer.start(kNoticeDuration);
}
