#pragma once

#include "platform/Permissions.h"

#include <QTimer>

// Answers the microphone and speech questions as told, on the next turn of the event
// loop, the way a platform's prompt would.
class AnsweringPermissions final : public Permissions {
public:
    bool speech = true;
    bool microphone = true;

    bool hasScreenCapture() const override { return true; }
    bool hasMicrophone() const override { return microphone; }
    bool hasSpeechRecognition() const override { return speech; }
    void requestScreenCapture() override {}
    void requestMicrophone(QObject *context, std::function<void(bool)> answered) override
    {
        QTimer::singleShot(0, context, [answered, granted = microphone] { answered(granted); });
    }
    void requestSpeechRecognition(QObject *context, std::function<void(bool)> answered) override
    {
        QTimer::singleShot(0, context, [answered, granted = speech] { answered(granted); });
    }
    bool openSettings(Kind) override { return false; }
};
