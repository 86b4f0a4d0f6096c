/*
 * Answers permission questions from what the system offers: an X11 connection, an audio input, an
 * installed speech model. No status is stored here; each call asks again, and the two requests
 * that take a callback report that same status through the event loop.
 */
#include "LinuxPermissions.h"

#include "DesktopSettingsPanel.h"
#include "SpeechModel.h"
#include "X11Connection.h"

#include "platform/AudioInput.h"

#include <QTimer>

Permissions &Permissions::platform()
{
    static LinuxPermissions permissions(SpeechModel::defaultFolder(), AudioInput::platform());
    return permissions;
}

LinuxPermissions::LinuxPermissions(QString speechModelFolder, const AudioInput &audio)
    : m_speechModelFolder(std::move(speechModelFolder)), m_audio(audio)
{
}

bool LinuxPermissions::hasScreenCapture() const
{
    return X11Connection::get() != nullptr;
}

bool LinuxPermissions::hasMicrophone() const
{
    return m_audio.hasMicrophone();
}

bool LinuxPermissions::hasSpeechRecognition() const
{
    return SpeechModel::isInstalledIn(m_speechModelFolder);
}

// Nothing to ask: the answer is the current status, delivered as a prompt's would be.
void LinuxPermissions::requestMicrophone(QObject *context, std::function<void(bool)> answered)
{
    // The status is read now but answered on a later pass of the event loop, so the callback never
    // runs before this returns. Destroying the context first cancels it.
    QTimer::singleShot(0, context, [answered = std::move(answered), granted = hasMicrophone()] {
        answered(granted);
    });
}

void LinuxPermissions::requestSpeechRecognition(QObject *context,
                                                std::function<void(bool)> answered)
{
    QTimer::singleShot(
        0, context,
        [answered = std::move(answered), granted = hasSpeechRecognition()] { answered(granted); });
}

bool LinuxPermissions::openSettings(Kind kind)
{
    return DesktopSettingsPanel::open(kind);
}
