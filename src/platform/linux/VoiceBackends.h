#pragma once

#include <QtPlugin>

class AudioInput;
class QObject;
class QString;
class SpeechRecognizer;

// What the voice module (src/platform/linux/VoicePlugin.cpp) makes: the speech
// recogniser and the recorder, with the speech and sound libraries they link. The
// application loads it on first use, so an idle HUD never maps those libraries.
class VoiceBackends {
public:
    virtual ~VoiceBackends() = default;
    virtual SpeechRecognizer *createRecognizer(const QString &modelFolder, QObject *parent) = 0;
    virtual AudioInput *createAudioInput(QObject *parent) = 0;
};

#define MerrowVoiceBackends_iid "ai.merrow.VoiceBackends/1"
Q_DECLARE_INTERFACE(VoiceBackends, MerrowVoiceBackends_iid)
