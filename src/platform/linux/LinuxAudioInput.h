#pragma once

#include "PulseMonitors.h"
#include "platform/AudioInput.h"

#include <QAudioSource>
#include <QPointer>
#include <memory>

// Qt Multimedia's recorder for the inputs Qt lists; the sound server's monitors of its
// outputs, which Qt 6.4 leaves out, through PulseAudio's client library.
class LinuxAudioInput final : public AudioInput {
    Q_OBJECT
public:
    using AudioInput::AudioInput;
    ~LinuxAudioInput() override;

    QList<AudioInputDevice> devices() const override;
    bool hasMicrophone() const override;
    std::optional<QString> start(const QString &deviceId) override;
    void stop() override;
    bool isRunning() const override { return m_source || m_monitor; }

private:
    std::optional<QString> startQtDevice(const QAudioDevice &device);
    std::optional<QString> startMonitor(const QString &id);
    void sourceStateChanged(QAudio::State state);
    void fail(const QString &description);

    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_stream;
    std::unique_ptr<PulseMonitors::Recording> m_monitor;
    quint64 m_run = 0; // samples still queued from an earlier run are dropped
    QString m_description;
};
