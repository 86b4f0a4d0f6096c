#pragma once

#include "platform/AudioInput.h"

// An input device that plays recorded samples when the test says so, in the buffers of
// 1,024 frames a sound card delivers.
class RecordedAudioInput final : public AudioInput {
public:
    static constexpr qsizetype kBufferFrames = 1024;

    QList<AudioInputDevice> devices() const override;
    bool hasMicrophone() const override { return true; }
    std::optional<QString> start(const QString &deviceId) override;
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }

    // Delivers `samples` as captured audio while running; drops them otherwise.
    void play(const QByteArray &samples);
    QString startedDevice() const { return m_device; }

private:
    bool m_running = false;
    QString m_device;
};
