/*
 * Caches three platform permissions behind one changed signal. Microphone and speech requests set
 * their own flag from the callback's answer; a screen capture request gets no answer here, so a
 * delayed refresh reads the state again.
 */
#include "PermissionStatus.h"

#include "platform/Permissions.h"

#include <QTimer>

PermissionStatus::PermissionStatus(Permissions &permissions, QObject *parent)
    : QObject(parent), m_permissions(permissions)
{
    // Nothing can be connected to changed yet, so this call serves only to fill the flags.
    refresh();
}

void PermissionStatus::refresh()
{
    m_hasScreenRecording = m_permissions.hasScreenCapture();
    m_hasMic = m_permissions.hasMicrophone();
    m_hasSpeech = m_permissions.hasSpeechRecognition();
    Q_EMIT changed();
}

void PermissionStatus::requestScreenRecording()
{
    m_permissions.requestScreenCapture();
    m_permissions.openSettings(Permissions::Kind::ScreenCapture);
    // With this object as context, the call is dropped if the object is destroyed first.
    QTimer::singleShot(kScreenRecheckDelay, this, &PermissionStatus::refresh);
}

void PermissionStatus::requestMic()
{
    m_permissions.requestMicrophone(this, [this](bool granted) {
        m_hasMic = granted;
        Q_EMIT changed();
        if (!granted) m_permissions.openSettings(Permissions::Kind::Microphone);
    });
}

void PermissionStatus::requestSpeech()
{
    m_permissions.requestSpeechRecognition(this, [this](bool granted) {
        m_hasSpeech = granted;
        Q_EMIT changed();
        if (!granted) m_permissions.openSettings(Permissions::Kind::SpeechRecognition);
    });
}
