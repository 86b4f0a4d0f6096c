#pragma once

#include "platform/SpeechRecognizer.h"

// The recogniser the voice module makes, made on the first utterance so the module loads
// only when someone speaks.
class VoiceModuleRecognizer final : public SpeechRecognizer {
    Q_OBJECT
public:
    explicit VoiceModuleRecognizer(QString modelFolder, QObject *parent = nullptr);

    std::optional<QString> begin() override;
    void append(const QByteArray &samples) override;
    void cancel() override;

private:
    QString m_modelFolder;
    SpeechRecognizer *m_loaded = nullptr;
};
