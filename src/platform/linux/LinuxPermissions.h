#pragma once

#include "platform/Permissions.h"

#include <QString>

class AudioInput;

// Linux has no permission prompts: each permission is granted exactly when the system
// offers the thing itself (an X11 screen, an audio input device, the speech model).
class LinuxPermissions final : public Permissions {
public:
    LinuxPermissions(QString speechModelFolder, const AudioInput &audio);

    bool hasScreenCapture() const override;
    bool hasMicrophone() const override;
    bool hasSpeechRecognition() const override;

    void requestScreenCapture() override {}
    void requestMicrophone(QObject *context, std::function<void(bool)> answered) override;
    void requestSpeechRecognition(QObject *context, std::function<void(bool)> answered) override;

    bool openSettings(Kind kind) override;

private:
    QString m_speechModelFolder;
    const AudioInput &m_audio;
};
