#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// One input the system offers: a microphone, a line input, or a sound server's monitor
// of an output (what the speakers play).
struct AudioInputDevice {
    QString id; // stable across runs; what the settings store
    QString description;
    bool isDefault = false;
};

// Records from one input device as 16 kHz mono signed 16-bit samples, the format the
// speech recogniser and the transcription endpoint take.
class AudioInput : public QObject {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 16000;

    using QObject::QObject;

    virtual QList<AudioInputDevice> devices() const = 0;
    // True when the system has an input of its own to record from by default (a
    // microphone or line input; the sound server's monitors do not count).
    virtual bool hasMicrophone() const = 0;
    // Starts recording from the device with `deviceId`, or the system's default when it
    // is empty. On failure returns a short description for the user and records nothing.
    virtual std::optional<QString> start(const QString &deviceId) = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;

    // The back end for the platform the application runs on.
    static AudioInput &platform();

Q_SIGNALS:
    // Samples in the machine's byte order, in the order they were recorded.
    void captured(const QByteArray &samples);
    // A device that had started stopped on its own (unplugged, sound server gone).
    void failed(const QString &description);
};
