// The offline recogniser on sentences spoken by espeak-ng in four voices: word error rate
// and real-time factor (decoding time over audio time, one core), and the delay from the
// end of speech to the question leaving the app (recorded audio played in real time,
// the real 2.2 s silence timer).
#include "AnsweringPermissions.h"
#include "DesktopUnderTest.h"
#include "RecordedAudioInput.h"
#include "RunningServer.h"
#include "SpokenAudio.h"
#include "capture/VoiceListeningService.h"
#include "core/Countdown.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "platform/linux/SpeechModel.h"
#include "services/TranscriptionService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QRegularExpression>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Without punctuation or digits, so that wordsOf keeps every word of the reference.
const QStringList kSentences = {
    u"what is the capital of france"_s,
    u"how do I reverse a linked list"_s,
    u"explain the difference between a process and a thread"_s,
    u"what time is the meeting tomorrow"_s,
    u"can you summarize the last paragraph"_s,
    u"how many people live in new york"_s,
    u"write a function that sorts a list of numbers"_s,
    u"what does this error message mean"_s,
    u"please translate this sentence into spanish"_s,
    u"why is the sky blue"_s,
    u"how does a hash table work"_s,
    u"what is the square root of two"_s,
    u"tell me about the second world war"_s,
    u"how do I open a file in python"_s,
    u"what are the main causes of inflation"_s,
    u"give me three ideas for a birthday present"_s,
};
// Two of espeak-ng's own formant voices, whose buzz is far from recorded speech, and two
// that come closer: the Klatt synthesiser and a smoother female voice.
const QStringList kVoices = {u"en-us"_s, u"en-us+f3"_s, u"en-us+klatt"_s, u"en-us+f5"_s};

// `text` is the reference the transcript is scored against; `samples` holds 16-bit audio, two
// bytes a sample.
struct Recording {
    QString voice;
    QString text;
    QByteArray samples;
};

// Synthesised on the first call and kept. The 64 recordings are ordered voice by voice, 16
// sentences each, and BM_EndOfSpeechToSubmission relies on that order to pick from all four
// voices.
const QList<Recording> &recordings()
{
    static const QList<Recording> all = [] {
        QList<Recording> list;
        for (const QString &voice : kVoices)
            for (const QString &sentence : kSentences)
                list.append({voice, sentence, SpokenAudio::speak(sentence, voice)});
        return list;
    }();
    return all;
}

QStringList wordsOf(const QString &text)
{
    // Everything but letters and apostrophes separates words, digits included: "What's 2+2?"
    // becomes the single word "what's".
    static const QRegularExpression separators(u"[^a-z']+"_s);
    return text.toLower().split(separators, Qt::SkipEmptyParts);
}

// Word-level edit distance.
qsizetype wordErrors(const QStringList &reference, const QStringList &heard)
{
    // Two rows of the distance table are enough. While row i is filled, previous[j] is the
    // distance between the first i - 1 reference words and the first j heard words.
    QList<qsizetype> previous(heard.size() + 1), current(heard.size() + 1);
    for (qsizetype j = 0; j <= heard.size(); ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= reference.size(); ++i) {
        // With nothing heard, all i reference words count as missed. Missed, added and replaced
        // words cost 1 each.
        current[0] = i;
        for (qsizetype j = 1; j <= heard.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                                   previous[j - 1] + (reference[i - 1] == heard[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    // The swap has left the last finished row in `previous`. An empty reference skips the loop and
    // returns the number of words heard.
    return previous[heard.size()];
}

// Where the speech in `samples` ends, in bytes: espeak-ng follows it with 300 ms of
// near silence.
qsizetype audibleEnd(const QByteArray &samples)
{
    constexpr int kLevel = 328; // 1 % of full scale
    const auto *data = reinterpret_cast<const qint16 *>(samples.constData());
    // Counts in samples from the back and returns bytes. Audio that stays below the level
    // throughout gives 0.
    qsizetype end = samples.size() / 2;
    while (end > 0 && std::abs(data[end - 1]) < kLevel)
        --end;
    return end * 2;
}

// Processor time of all threads of the process together, so decoding done off the calling thread
// is counted too.
double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Every recording fed as fast as the recogniser takes it.
void BM_OfflineRecognition(benchmark::State &state)
{
    PocketSphinxRecognizer recognizer(SpeechModel::defaultFolder());
    QString heard;
    QObject::connect(&recognizer, &SpeechRecognizer::transcribed,
                     [&](const QString &text) { heard = text; });
    recognizer.begin(); // loads the model outside the measurement
    recognizer.waitUntilDecoded();
    for (auto _ : state) {
        qsizetype errors = 0, words = 0;
        QHash<QString, qsizetype> voiceErrors, voiceWords;
        double audioSeconds = 0, wallSeconds = 0, cpuSeconds = 0;
        for (const Recording &recording : recordings()) {
            // Without this, a recording that yields no transcript would be scored against the
            // previous sentence. Empty, it counts every reference word as an error.
            heard.clear();
            const QByteArray samples = recording.samples + SpokenAudio::silence(300ms);
            QElapsedTimer wall;
            const double cpuStart = processSeconds();
            wall.start();
            recognizer.begin();
            // Pieces of 2048 bytes are 1024 samples; the last may be shorter.
            for (qsizetype at = 0; at < samples.size(); at += 2048)
                recognizer.append(samples.mid(at, 2048));
            // The clocks stop only after decoding has finished, and `heard` is read after that.
            recognizer.waitUntilDecoded();
            wallSeconds += double(wall.nsecsElapsed()) / 1e9;
            cpuSeconds += processSeconds() - cpuStart;
            // Includes the added silence, which the recogniser has to decode as well.
            audioSeconds += double(samples.size()) / 2 / SpokenAudio::kSampleRate;
            const QStringList reference = wordsOf(recording.text);
            const qsizetype wrong = wordErrors(reference, wordsOf(heard));
            // Errors and words are summed before dividing, so a long sentence weighs more than a
            // short one. Added words can take the rate above 100 %.
            errors += wrong;
            words += reference.size();
            voiceErrors[recording.voice] += wrong;
            voiceWords[recording.voice] += reference.size();
            if (qEnvironmentVariableIsSet("BENCH_VOICE_SHOW"))
                std::printf("%-55s | %s\n", qPrintable(recording.text), qPrintable(heard));
        }
        // Only the decoding is reported as time; synthesis and scoring stay out.
        state.SetIterationTime(wallSeconds);
        state.counters["sentences"] = double(recordings().size());
        state.counters["WER_percent"] = 100.0 * double(errors) / double(words);
        for (const QString &voice : kVoices)
            state.counters["WER_percent_" + voice.toStdString()] =
                100.0 * double(voiceErrors[voice]) / double(voiceWords[voice]);
        // Below 1 is faster than real time: 30 s of decoding for 120 s of audio gives 0.25.
        state.counters["RTF_wall"] = wallSeconds / audioSeconds;
        state.counters["RTF_cpu"] = cpuSeconds / audioSeconds;
    }
}

// A spoken question played in real time, then silence: from its last sample to the
// user message in the conversation (the question leaving for the backend).
void BM_EndOfSpeechToSubmission(benchmark::State &state)
{
    RunningServer server(RunningServer::loopbackOptions()); // no provider: offline text
    DesktopUnderTest desktop(server.baseUrl());
    desktop.state.setPrefersProviderTranscription(false);
    AnsweringPermissions permissions;
    RecordedAudioInput audio;
    PocketSphinxRecognizer recognizer(SpeechModel::defaultFolder());
    TimerCountdown silence;
    TranscriptionService transcription(desktop.network, desktop.state.config());
    VoiceListeningService voice(desktop.state, permissions, audio, recognizer, silence,
                                desktop.chat, transcription);
    constexpr int kQuestions = 8;
    constexpr qsizetype kBuffer = RecordedAudioInput::kBufferFrames * 2;
    // Whole milliseconds for the timer; the integer division drops any fraction.
    constexpr auto kBufferTime = std::chrono::milliseconds(RecordedAudioInput::kBufferFrames *
                                                           1000 / SpokenAudio::kSampleRate);
    for (auto _ : state) {
        double totalMs = 0, worstMs = 0, timerMs = 0;
        for (int i = 0; i < kQuestions; ++i) {
            // Takes every eighth of the 64 recordings, 0, 8, 16 up to 56: the first and ninth
            // sentence of each voice.
            const Recording &recording = recordings()[i * recordings().size() / kQuestions];
            // The silence has to outlast the 2.2 s timer, or the audio would stop before the
            // question is due.
            const QByteArray samples = recording.samples + SpokenAudio::silence(4000ms);
            const qsizetype speechEnd = audibleEnd(recording.samples);
            QElapsedTimer sinceSpeechEnd, sinceLastChange;
            // Negative means not submitted yet. It also makes the handler below take only the
            // first user message.
            double delayMs = -1;
            double speechEndAgoMs = 0; // before the buffer holding it arrives
            QEventLoop loop;
            const auto changed =
                QObject::connect(&desktop.state, &AppState::liveVoiceTranscriptChanged, &loop, [&] {
                    // Restarts at each change that leaves text, so it ends up measuring from the
                    // last one. An emptied transcript doesn't count.
                    if (!desktop.state.liveVoiceTranscript().isEmpty()) sinceLastChange.start();
                });
            const auto submitted =
                QObject::connect(&desktop.state, &AppState::messageHistoryChanged, &loop, [&] {
                    if (delayMs < 0 && !desktop.state.messageHistory().isEmpty() &&
                        desktop.state.messageHistory().last().role == u"user"_s) {
                        delayMs = speechEndAgoMs + double(sinceSpeechEnd.nsecsElapsed()) / 1e6;
                        timerMs += double(sinceLastChange.nsecsElapsed()) / 1e6;
                        loop.quit();
                    }
                });
            desktop.state.toggleVoiceListening();
            // Playback must not start before listening does, or the beginning of the question
            // would be lost.
            while (!desktop.state.isVoiceListening()) // the permission answers
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            qsizetype at = 0;
            QTimer clock;
            clock.setTimerType(Qt::PreciseTimer);
            QObject::connect(&clock, &QTimer::timeout, &loop, [&] {
                // After the last buffer the clock ticks on without playing, while the loop waits
                // for the submission or the time limit.
                if (at >= samples.size()) return;
                audio.play(samples.mid(at, kBuffer));
                at += kBuffer;
                // Starts once, at the buffer that completes the speech.
                if (at >= speechEnd && !sinceSpeechEnd.isValid()) {
                    sinceSpeechEnd.start();
                    // Speech usually ends inside a buffer, so the audio after it is added to the
                    // delay. An end 960 bytes before `at` is 480 samples, which at 16,000 a second
                    // would be 30 ms.
                    speechEndAgoMs = double(at - speechEnd) / 2 * 1000 / SpokenAudio::kSampleRate;
                }
            });
            clock.start(kBufferTime);
            // Tied to this question's loop, so a leftover timeout goes with it and cannot end the
            // next question early.
            QTimer::singleShot(20s, &loop, &QEventLoop::quit);
            loop.exec();
            // Disconnected before the cleanup, whose own changes to the state would otherwise
            // reach these handlers.
            QObject::disconnect(submitted);
            QObject::disconnect(changed);
            // The next question toggles again, so listening has to be off by then.
            if (desktop.state.isVoiceListening()) desktop.state.toggleVoiceListening();
            desktop.state.clearAll();
            if (delayMs < 0) {
                state.SkipWithError("a question was not submitted");
                return;
            }
            totalMs += delayMs;
            worstMs = std::max(worstMs, delayMs);
        }
        // The summed delays, not the time spent playing the audio.
        state.SetIterationTime(totalMs / 1000);
        state.counters["questions"] = kQuestions;
        state.counters["mean_delay_ms"] = totalMs / kQuestions;
        state.counters["worst_delay_ms"] = worstMs;
        // From the last change of the transcript: the silence timer's own part.
        state.counters["after_last_change_ms"] = timerMs / kQuestions;
    }
}

} // namespace

// BENCH_VOICE_SHOW=1 prints each sentence with what was heard.
BENCHMARK(BM_OfflineRecognition)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_EndOfSpeechToSubmission)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    // The timers and event loops of the submission benchmark need the application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
