#pragma once

#include "core/AppConfig.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <chrono>

class QNetworkAccessManager;

// Asks the backend's transcription endpoint for an accurate transcript of a recorded
// utterance (its provider's Whisper models, where one is configured).
class TranscriptionService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRequestTimeout{30000};
    static constexpr int kSampleRate = 16000;

    TranscriptionService(QNetworkAccessManager &network, AppConfig config,
                         QObject *parent = nullptr);

    static TranscriptionService *shared();

    // The transcript of 16 kHz mono signed 16-bit `samples`; fails with a MerrowError
    // carrying the backend's status (503: no provider configured) and message.
    QFuture<QString> transcribe(const QByteArray &samples);

private:
    QNetworkAccessManager &m_network;
    AppConfig m_config;
};

// A WAV file of 16-bit mono `samples` at `sampleRate`.
QByteArray wavFileOf(const QByteArray &samples, int sampleRate);
