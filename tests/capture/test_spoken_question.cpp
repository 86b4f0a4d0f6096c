// A spoken question through the real microphone path: a PulseAudio server of the test's
// own with a pipe source fed from espeak-ng speech (a microphone), and a null sink whose
// monitor hears what is played to it (the other side of a call). The chosen device is
// recorded, pocketsphinx transcribes it, the real silence timer submits it, and the
// question reaches a fake provider through merrow-server.
#include "DesktopUnderTest.h"
#include "FakeUpstream.h"
#include "RunningServer.h"
#include "SpokenAudio.h"
#include "capture/VoiceListeningService.h"
#include "core/Countdown.h"
#include "platform/linux/LinuxAudioInput.h"
#include "platform/linux/LinuxPermissions.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "platform/linux/SpeechModel.h"
#include "services/TranscriptionService.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString kSource = u"spoken"_s;
const QString kMonitor = u"speakers.monitor"_s;

bool hasSource(const QString &name)
{
    QProcess pactl;
    pactl.start(u"pactl"_s, {u"list"_s, u"short"_s, u"sources"_s});
    return pactl.waitForFinished(5000) && pactl.readAllStandardOutput().contains(name.toUtf8());
}

} // namespace

class TestSpokenQuestion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void spokenQuestionReachesTheProvider_data();
    void spokenQuestionReachesTheProvider();

private:
    // Plays `samples` into the device: written to the pipe, or played to the speakers.
    void play(const QString &device, const QByteArray &samples, QObject *context);

    QTemporaryDir m_runtime;
    QProcess m_pulse;
    int m_fifo = -1;
};

// The sound server lives in the test's own folder; its clients find it by PULSE_SERVER.
void TestSpokenQuestion::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    const QString dir = m_runtime.path();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"})
        environment.insert(QString::fromLatin1(name), dir);
    m_pulse.setProcessEnvironment(environment);
    m_pulse.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_pulse.start(
        u"pulseaudio"_s,
        {u"-n"_s, u"--daemonize=no"_s, u"--exit-idle-time=-1"_s, u"--disable-shm=yes"_s,
         u"--load=module-native-protocol-unix socket=%1/native auth-anonymous=1"_s.arg(dir),
         u"--load=module-pipe-source source_name=%1 file=%2/microphone format=s16le "
         "rate=16000 channels=1"_s.arg(kSource, dir),
         u"--load=module-null-sink sink_name=speakers"_s});
    QVERIFY2(m_pulse.waitForStarted(), "needs pulseaudio");
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(dir) + "/native");
    QTRY_VERIFY_WITH_TIMEOUT(hasSource(kSource), 10000);
    // Held open for the whole test: the source reads an end of file as a stop.
    m_fifo = ::open(QFile::encodeName(dir + u"/microphone"_s).constData(), O_WRONLY | O_NONBLOCK);
    QVERIFY(m_fifo >= 0);
}

void TestSpokenQuestion::cleanupTestCase()
{
    if (m_fifo >= 0) ::close(m_fifo);
    m_pulse.terminate();
    m_pulse.waitForFinished();
}

void TestSpokenQuestion::play(const QString &device, const QByteArray &samples, QObject *context)
{
    if (device == kMonitor) {
        auto *player = new QProcess(context);
        player->start(u"pacat"_s, {u"--playback"_s, u"--device=speakers"_s, u"--format=s16le"_s,
                                   u"--rate=16000"_s, u"--channels=1"_s});
        QVERIFY(player->waitForStarted());
        player->write(samples);
        player->closeWriteChannel();
        return;
    }
    auto *feeder = new QTimer(context);
    connect(feeder, &QTimer::timeout, context,
            [this, feeder, samples, written = qsizetype(0)]() mutable {
                const ssize_t n =
                    ::write(m_fifo, samples.constData() + written,
                            size_t(std::min<qsizetype>(samples.size() - written, 3200)));
                if (n > 0) written += n;
                if (written == samples.size()) feeder->stop();
            });
    feeder->start(50);
}

void TestSpokenQuestion::spokenQuestionReachesTheProvider_data()
{
    QTest::addColumn<QString>("device");
    QTest::newRow("microphone") << kSource;
    QTest::newRow("monitor of the speakers") << kMonitor;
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
    QVERIFY2(devices.contains(kSource) && devices.contains(kMonitor),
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
    play(device, SpokenAudio::silence(300ms) + speech + SpokenAudio::silence(4000ms), &playing);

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
