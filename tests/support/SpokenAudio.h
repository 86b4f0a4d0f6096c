#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

// Real speech for the voice tests and benchmarks: sentences spoken by espeak-ng, as
// 16 kHz mono signed 16-bit samples, the recording format of the audio input.
namespace SpokenAudio {
constexpr int kSampleRate = 16000;

// `text` spoken by the espeak-ng voice `voice` ("en-us", "en-us+f3", ...); empty when
// espeak-ng cannot be run.
QByteArray speak(const QString &text, const QString &voice = QStringLiteral("en-us"));
QByteArray silence(std::chrono::milliseconds duration);
std::chrono::milliseconds durationOf(const QByteArray &samples);

// The samples of a 16-bit PCM WAV file's bytes, mixed to mono and resampled to
// kSampleRate; nothing for anything else.
std::optional<QByteArray> decodeWav(const QByteArray &file);
} // namespace SpokenAudio
