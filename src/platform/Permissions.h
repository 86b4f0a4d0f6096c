#pragma once

#include <functional>

class QObject;

// The system permissions the assistant needs before a call: reading the screen, the
// microphone and the speech recogniser. One back end per platform.
class Permissions {
public:
    enum class Kind { ScreenCapture, Microphone, SpeechRecognition };

    virtual ~Permissions() = default;

    // Current status, without prompting.
    virtual bool hasScreenCapture() const = 0;
    virtual bool hasMicrophone() const = 0;
    virtual bool hasSpeechRecognition() const = 0;

    // Asks the system to register the application and prompt where it has prompts. The
    // answer, true when granted, arrives later on the main thread, and never after
    // `context` is gone.
    virtual void requestScreenCapture() = 0;
    virtual void requestMicrophone(QObject *context, std::function<void(bool)> answered) = 0;
    virtual void requestSpeechRecognition(QObject *context, std::function<void(bool)> answered) = 0;

    // Opens the system settings where the user changes this permission; does nothing
    // where the desktop has no such place. True when a settings program was started.
    virtual bool openSettings(Kind kind) = 0;

    // The back end for the platform the application runs on.
    static Permissions &platform();
};
