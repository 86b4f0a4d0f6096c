#pragma once

#include "platform/AudioInput.h"

// The recorder the voice module makes, made the first time devices are listed or a
// recording starts.
class VoiceModuleAudioInput final : public AudioInput {
    Q_OBJECT
public:
    using AudioInput::AudioInput;

    QList<AudioInputDevice> devices() const override;
    bool hasMicrophone() const override;
    std::optional<QString> start(const QString &deviceId) override;
    void stop() override;
    bool isRunning() const override { return m_loaded && m_loaded->isRunning(); }

private:
    AudioInput *loaded() const;

    mutable AudioInput *m_loaded = nullptr;
};
