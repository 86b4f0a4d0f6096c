/*
 * Produces and converts test speech. speak() passes espeak-ng's WAV output to decodeWav(), which
 * parses it to mono floats, resamples them to kSampleRate and rounds them to 16-bit samples;
 * silence() and durationOf() use that same format of two bytes a sample.
 */
#include "SpokenAudio.h"

#include <QProcess>
#include <QtEndian>
#include <cmath>
#include <numbers>
#include <vector>

namespace SpokenAudio {

namespace {

// The floats keep the 16-bit scale, -32768 to 32767, and are not normalised to 1.
struct Pcm {
    int rate = 0;
    std::vector<float> samples; // mono
};

quint32 u32(const char *at)
{
    return qFromLittleEndian<quint32>(at);
}

quint16 u16(const char *at)
{
    return qFromLittleEndian<quint16>(at);
}

// Walks the RIFF chunks until the first data chunk that follows a format chunk; unknown chunks are
// skipped.
std::optional<Pcm> parse(const QByteArray &file)
{
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return std::nullopt;
    int channels = 0;
    Pcm pcm;
    qsizetype at = 12;
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(at, 4);
        const qsizetype size = u32(file.constData() + at + 4);
        const qsizetype body = at + 8;
        // Writers to a pipe leave the data size open: take what is there.
        const qsizetype length = std::min(size, file.size() - body);
        if (id == "fmt " && length >= 16) {
            // Only format tag 1 (PCM) with 16 bits a sample is accepted.
            if (u16(file.constData() + body) != 1 || u16(file.constData() + body + 14) != 16)
                return std::nullopt;
            channels = u16(file.constData() + body + 2);
            pcm.rate = int(u32(file.constData() + body + 4));
        } else if (id == "data" && channels > 0) {
            // A frame holds one sample per channel: 4000 bytes of stereo are 1000 frames. An
            // incomplete last frame is dropped.
            const qsizetype frames = length / (2 * channels);
            pcm.samples.resize(size_t(frames));
            for (qsizetype frame = 0; frame < frames; ++frame) {
                float sum = 0;
                for (int channel = 0; channel < channels; ++channel)
                    sum += qFromLittleEndian<qint16>(file.constData() + body +
                                                     2 * (frame * channels + channel));
                pcm.samples[size_t(frame)] = sum / float(channels);
            }
            return pcm.rate > 0 ? std::optional(pcm) : std::nullopt;
        }
        // Chunks are padded to an even length: a size of 5 advances by 6.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// Windowed-sinc interpolation with its cut-off below the lower of the two Nyquist rates.
std::vector<float> resample(const std::vector<float> &in, int from, int to)
{
    if (from == to) return in;
    constexpr int kHalfWidth = 16;
    // Input samples per output sample: from 22050 to 16000 Hz the step is about 1.378 and the
    // cut-off about 0.689 of the input's Nyquist rate. When upsampling the cut-off is 0.95.
    const double step = double(from) / to;
    const double cutoff = 0.95 * std::min(1.0, double(to) / from);
    std::vector<float> out(size_t(double(in.size()) / step));
    for (size_t n = 0; n < out.size(); ++n) {
        const double t = double(n) * step;
        const auto centre = qsizetype(std::floor(t));
        double sum = 0;
        // Up to 32 input samples around t contribute; those beyond either end count as silence.
        for (qsizetype k = centre - kHalfWidth + 1; k <= centre + kHalfWidth; ++k) {
            if (k < 0 || k >= qsizetype(in.size())) continue;
            const double d = t - double(k);
            const double x = std::numbers::pi * cutoff * d;
            // sin(x)/x tends to 1 at zero, where the division would fail.
            const double sinc = std::abs(x) < 1e-9 ? 1.0 : std::sin(x) / x;
            // A Hann window: 1 at the centre, falling to 0 at 16 samples away.
            const double window = 0.5 + 0.5 * std::cos(std::numbers::pi * d / kHalfWidth);
            sum += in[size_t(k)] * cutoff * sinc * window;
        }
        out[n] = float(sum);
    }
    return out;
}

QByteArray toSamples(const std::vector<float> &mono)
{
    QByteArray bytes(qsizetype(mono.size() * 2), Qt::Uninitialized);
    auto *out = reinterpret_cast<qint16 *>(bytes.data());
    // Interpolation can overshoot the 16-bit range, so values are clamped before the conversion.
    for (size_t i = 0; i < mono.size(); ++i)
        out[i] = qint16(std::lround(std::clamp(mono[i], -32768.0f, 32767.0f)));
    return bytes;
}

} // namespace

QByteArray speak(const QString &text, const QString &voice)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
                 {QStringLiteral("-v"), voice, QStringLiteral("--stdout"), text});
    if (!espeak.waitForFinished(30000) || espeak.exitCode() != 0) return {};
    return decodeWav(espeak.readAllStandardOutput()).value_or(QByteArray());
}

QByteArray silence(std::chrono::milliseconds duration)
{
    // Doubling comes last, so the byte count is even: 500 ms gives 8000 samples, 16000 bytes.
    return QByteArray(qsizetype(duration.count() * kSampleRate / 1000) * 2, '\0');
}

std::chrono::milliseconds durationOf(const QByteArray &samples)
{
    // Rounds down to whole milliseconds, 32 bytes each.
    return std::chrono::milliseconds(samples.size() / 2 * 1000 / kSampleRate);
}

std::optional<QByteArray> decodeWav(const QByteArray &file)
{
    const std::optional<Pcm> pcm = parse(file);
    if (!pcm) return std::nullopt;
    return toSamples(resample(pcm->samples, pcm->rate, kSampleRate));
}

} // namespace SpokenAudio
