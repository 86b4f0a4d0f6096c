/*
 * Stands in front of the voice module's recorder and forwards calls to it. Device queries and
 * start() go through loaded(), which creates the recorder on first need and relays its signals;
 * stop() touches only a recorder that already exists, so it never causes a load.
 */
#include "VoiceModuleAudioInput.h"

#include "VoiceBackends.h"
#include "VoiceModule.h"

AudioInput &AudioInput::platform()
{
    static VoiceModuleAudioInput input;
    return input;
}

// A look at the devices loads the module too, so this is const to its callers only.
AudioInput *VoiceModuleAudioInput::loaded() const
{
    if (m_loaded) return m_loaded;
    VoiceBackends *backends = VoiceModule::backends();
    // Without the module, callers see an empty device list, no microphone, or the missing-module
    // text from start().
    if (!backends) return nullptr;
    auto *self = const_cast<VoiceModuleAudioInput *>(this);
    m_loaded = backends->createAudioInput(self);
    connect(m_loaded, &AudioInput::captured, self, &AudioInput::captured);
    connect(m_loaded, &AudioInput::failed, self, &AudioInput::failed);
    return m_loaded;
}

QList<AudioInputDevice> VoiceModuleAudioInput::devices() const
{
    AudioInput *input = loaded();
    return input ? input->devices() : QList<AudioInputDevice>();
}

bool VoiceModuleAudioInput::hasMicrophone() const
{
    AudioInput *input = loaded();
    return input && input->hasMicrophone();
}

std::optional<QString> VoiceModuleAudioInput::start(const QString &deviceId)
{
    AudioInput *input = loaded();
    if (!input) return VoiceModule::missingText();
    return input->start(deviceId);
}

void VoiceModuleAudioInput::stop()
{
    if (m_loaded) m_loaded->stop();
}
