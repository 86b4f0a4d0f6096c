// A spoken question through the real microphone path: a PulseAudio server of the test's
// own with a pipe source fed from espeak-ng speech (a microphone), and a null sink whose
// monitor hears what is played to it (the other side of a call). The chosen device is
// recorded, pocketsphinx transcribes it, the real silence timer submits it, and the
// question reaches a fake provider through merrow-server.
#include "DesktopUnderTest.h"
#include "FakeUpstream.h"
#include "PulseServer.h"
#include "RunningServer.h"
#include "SpokenAudio.h"
#include "capture/VoiceListeningService.h"
#include "core/Countdown.h"
#include "platform/linux/LinuxAudioInput.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "platform/linux/SpeechModel.h"
#include "services/TranscriptionService.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestSpokenQuestion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void spokenQuestionReachesTheProvider_data();
    void spokenQuestionReachesTheProvider();

private:
    PulseServer m_pulse;
};

// The sound server's clients, the recorder among them, find it by PULSE_SERVER.
void TestSpokenQuestion::initTestCase()
{
    QVERIFY2(m_pulse.start(), "needs pulseaudio");
    qputenv("PULSE_SERVER", m_pulse.address());
}

void TestSpokenQuestion::spokenQuestionReachesTheProvider_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("microphone") << PulseServer::kSource;
    QTest::newRow("monitor of the speakers") << PulseServer::kMonitor;
}

void TestSpokenQuestion::spokenQuestionReachesTheProvider()
{
    QFETCH(QString, device);
    const QByteArray speech = SpokenAudio::speak(u"how do I reverse a linked list"_s);
    QVERIFY2(!speech.isEmpty(), "needs espeak-ng");
    FakeUpstream upstream;
    upstream.setAnswer(FakeAnswer::streamOf({"Walk it once."}));
    ServerOptions options = RunningServer::loopbackOptions();
    options.upstreamUrl = upstream.baseUrl();
    RunningServer server(options);
    DesktopUnderTest desktop(server.baseUrl());
    AppState &state = desktop.state;
    state.setPrefersProviderTranscription(false);

    LinuxAudioInput microphone;
    QStringList devices;
    for (const AudioInputDevice &listed : microphone.devices())
        devices.append(listed.id);
    QVERIFY2(devices.contains(PulseServer::kSource) && devices.contains(PulseServer::kMonitor),
             qPrintable(devices.join(u", "_s)));
    state.setVoiceInputDevice(device);

    LinuxPermissions permissions(SpeechModel::defaultFolder(), microphone);
    PocketSphinxRecognizer recognizer(SpeechModel::defaultFolder());
    TimerCountdown silence;
    TranscriptionService transcription(desktop.network, state.config());
    VoiceListeningService voice(state, permissions, microphone, recognizer, silence, desktop.chat,
                                transcription);
    QString heard;
    connect(&state, &AppState::liveVoiceTranscriptChanged, this, [&] {
        if (!state.liveVoiceTranscript().isEmpty()) heard = state.liveVoiceTranscript();
    });

    state.toggleVoiceListening(); // the mic button's call
    QTRY_VERIFY(state.isVoiceListening());
    QVERIFY(microphone.isRunning());
    // The speaker talks, then stays silent; the server plays it in real time.
    QObject playing;
    QVERIFY(m_pulse.play(device, SpokenAudio::silence(300ms) + speech + SpokenAudio::silence(4000ms),
                        &playing));

    QTRY_VERIFY_WITH_TIMEOUT(!heard.isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!state.isVoiceListening(), 20000);
    QVERIFY(!microphone.isRunning());
    QCOMPARE(state.liveVoiceTranscript(), QString());
    qInfo("heard: %s", qPrintable(heard));
    QTRY_VERIFY_WITH_TIMEOUT(!state.isStreaming(), 10000);
    const QList<ChatMessage> &history = state.messageHistory();
    QCOMPARE(history.size(), 2);
    QCOMPARE(history[0].role, u"user"_s);
    QCOMPARE(history[0].content, heard);
    QCOMPARE(history[1].content, u"Walk it once."_s);
    const nlohmann::json messages = upstream.received().back().body["messages"];
    QCOMPARE(QString::fromStdString(messages.back()["content"].get<std::string>()), heard);
}

QTEST_GUILESS_MAIN(TestSpokenQuestion)
#include "test_spoken_question.moc"
