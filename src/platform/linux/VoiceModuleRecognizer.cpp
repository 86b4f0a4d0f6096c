/*
 * Forwards speech recognition to a recogniser that the voice module creates on the first begin().
 * Its signals are relayed as this object's own, so listeners can connect before the module is
 * loaded.
 */
#include "VoiceModuleRecognizer.h"

#include "SpeechModel.h"
#include "VoiceBackends.h"
#include "VoiceModule.h"

SpeechRecognizer &SpeechRecognizer::platform()
{
    static VoiceModuleRecognizer recognizer(SpeechModel::defaultFolder());
    return recognizer;
}

VoiceModuleRecognizer::VoiceModuleRecognizer(QString modelFolder, QObject *parent)
    : SpeechRecognizer(parent), m_modelFolder(std::move(modelFolder))
{
}

std::optional<QString> VoiceModuleRecognizer::begin()
{
    if (!m_loaded) {
        VoiceBackends *backends = VoiceModule::backends();
        if (!backends) return VoiceModule::missingText();
        m_loaded = backends->createRecognizer(m_modelFolder, this);
        connect(m_loaded, &SpeechRecognizer::transcribed, this, &SpeechRecognizer::transcribed);
        connect(m_loaded, &SpeechRecognizer::failed, this, &SpeechRecognizer::failed);
    }
    return m_loaded->begin();
}

void VoiceModuleRecognizer::append(const QByteArray &samples)
{
    // Samples that arrive before a begin() has created the recogniser are dropped.
    if (m_loaded) m_loaded->append(samples);
}

void VoiceModuleRecognizer::cancel()
{
    if (m_loaded) m_loaded->cancel();
}
