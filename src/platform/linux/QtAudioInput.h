#pragma once

#include "platform/AudioInput.h"

#include <QAudioSource>
#include <QPointer>
#include <memory>

// Qt Multimedia's recorder; on Linux it lists whatever the sound server offers,
// monitors of the outputs included.
class QtAudioInput final : public AudioInput {
    Q_OBJECT
public:
    using AudioInput::AudioInput;
    ~QtAudioInput() override;

    QList<AudioInputDevice> devices() const override;
    std::optional<QString> start(const QString &deviceId) override;
    void stop() override;
    bool isRunning() const override { return m_source != nullptr; }

private:
    void sourceStateChanged(QAudio::State state);

    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_stream;
    QString m_description;
};
