#pragma once

#include "platform/SpeechRecognizer.h"

#include <QThread>

class PocketSphinxDecoder;

// Offline US English recognition with pocketsphinx. The model loads on first use and
// decoding runs on a thread of its own; the best hypothesis so far is reported whenever
// it changes, looked at every kPartialInterval of audio.
class PocketSphinxRecognizer final : public SpeechRecognizer {
    Q_OBJECT
public:
    static constexpr int kPartialIntervalMs = 200;

    explicit PocketSphinxRecognizer(QString modelFolder, QObject *parent = nullptr);
    ~PocketSphinxRecognizer() override;

    std::optional<QString> begin() override;
    void append(const QByteArray &samples) override;
    void cancel() override;

    // Blocks until all audio appended so far is decoded, then delivers what that
    // produced. For tests and benchmarks that feed recorded audio faster than real time.
    void waitUntilDecoded();

private:
    friend class PocketSphinxDecoder;
    void deliver(quint64 utterance, const std::optional<QString> &text);

    QString m_modelFolder;
    QThread m_thread;
    PocketSphinxDecoder *m_decoder = nullptr; // lives on m_thread
    quint64 m_utterance = 0;                  // 0: none running
    quint64 m_lastUtterance = 0;
};
