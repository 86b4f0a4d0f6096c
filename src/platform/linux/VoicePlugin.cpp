// The voice module's entry: everything voice needs that the rest of the app does not.
#include "LinuxAudioInput.h"
#include "PocketSphinxRecognizer.h"
#include "VoiceBackends.h"

#include <QObject>

class VoicePlugin : public QObject, public VoiceBackends {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID MerrowVoiceBackends_iid)
    Q_INTERFACES(VoiceBackends)
public:
    SpeechRecognizer *createRecognizer(const QString &modelFolder, QObject *parent) override
    {
        return new PocketSphinxRecognizer(modelFolder, parent);
    }
    AudioInput *createAudioInput(QObject *parent) override { return new LinuxAudioInput(parent); }
};

#include "VoicePlugin.moc"
