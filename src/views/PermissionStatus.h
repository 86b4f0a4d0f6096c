#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <chrono>

class Permissions;

// The three permission flags the setup guide shows, and its cards' actions.
class PermissionStatus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding window provides its PermissionStatus.")
    Q_PROPERTY(bool hasScreenRecording READ hasScreenRecording NOTIFY changed)
    Q_PROPERTY(bool hasMic READ hasMic NOTIFY changed)
    Q_PROPERTY(bool hasSpeech READ hasSpeech NOTIFY changed)

public:
    // A screen-capture grant only shows once the user has been to the settings.
    static constexpr std::chrono::milliseconds kScreenRecheckDelay{1000};

    // Reads the flags; `permissions` must outlive this object.
    explicit PermissionStatus(Permissions &permissions, QObject *parent = nullptr);

    bool hasScreenRecording() const { return m_hasScreenRecording; }
    bool hasMic() const { return m_hasMic; }
    bool hasSpeech() const { return m_hasSpeech; }

    // Reads all three flags from the platform again.
    Q_INVOKABLE void refresh();
    // Registers and opens the settings whatever the answer, then reads all flags again
    // after kScreenRecheckDelay.
    Q_INVOKABLE void requestScreenRecording();
    // Ask, take the answer as the flag, and open the settings only when refused.
    Q_INVOKABLE void requestMic();
    Q_INVOKABLE void requestSpeech();

Q_SIGNALS:
    void changed();

private:
    Permissions &m_permissions;
    bool m_hasScreenRecording = false;
    bool m_hasMic = false;
    bool m_hasSpeech = false;
};
