// The listening logic with the real offline recogniser fed from spoken WAV audio, the real
// chat client and merrow-server in front of a fake provider, and a silence countdown
// whose time the test moves.
#include "AnsweringPermissions.h"
#include "DesktopUnderTest.h"
#include "FakeUpstream.h"
#include "ManualCountdown.h"
#include "RecordedAudioInput.h"
#include "RunningServer.h"
#include "SpokenAudio.h"
#include "capture/VoiceListeningService.h"
#include "platform/linux/LinuxAudioInput.h"
#include "platform/linux/PocketSphinxRecognizer.h"
#include "platform/linux/SpeechModel.h"
#include "services/TranscriptionService.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Takes only the address from `upstream`, which must stay alive for as long as the server is used.
ServerOptions optionsFor(const FakeUpstream &upstream)
{
    ServerOptions options = RunningServer::loopbackOptions();
    options.upstreamUrl = upstream.baseUrl();
    return options;
}

// Searches from the newest message back, so an answer that came after the question is passed over.
// Empty if the user has sent nothing.
QString lastUserMessage(const AppState &state)
{
    const QList<ChatMessage> &history = state.messageHistory();
    for (auto message = history.rbegin(); message != history.rend(); ++message)
        if (message->role == u"user"_s) return message->content;
    return {};
}

// Which condition for listening is withheld: one of the two permissions, the chosen device or the
// recogniser's model.
enum class Failure { SpeechRefused, MicrophoneRefused, DeviceMissing, ModelMissing };
// How the upload of the recording ends. Missing gives the server no upstream; RefusesToken gives
// the desktop another token than the server's.
enum class Provider { Answers, BreaksOff, Missing, RefusesToken };

} // namespace

// The fake provider, the server, the recogniser, the audio source and the countdown last for the
// whole run, while the desktop, the transcription service and the listening service are rebuilt
// for each test. Sound enters only through m_audio.play(), and the silence countdown moves only
// when a test calls advance(), so the timing checks do not depend on the speed of the machine.
class TestVoiceListening : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void eachChangedTranscriptPostponesTheSubmission();
    void togglingOffSubmitsAtOnceWithTheAttachedImage();
    void silenceNeverStartsTheTimerAndSendsNothing();
    void failureToStartLeavesTheServiceIdle_data();
    void failureToStartLeavesTheServiceIdle();
    void providerTranscriptReplacesTheOfflineText_data();
    void providerTranscriptReplacesTheOfflineText();

private:
    void startListening();
    // Plays `samples` and waits until the recogniser has reported on all of them.
    void say(const QByteArray &samples);

    QByteArray m_question;
    QByteArray m_followUp;
    std::unique_ptr<FakeUpstream> m_upstream;
    std::unique_ptr<RunningServer> m_server;
    std::unique_ptr<DesktopUnderTest> m_desktop;
    std::unique_ptr<TranscriptionService> m_transcription;
    AnsweringPermissions m_permissions;
    RecordedAudioInput m_audio;
    std::unique_ptr<PocketSphinxRecognizer> m_recognizer;
    ManualCountdown m_silence;
    // Declared last so that it is destroyed before the objects it was built on.
    std::unique_ptr<VoiceListeningService> m_voice;
};

void TestVoiceListening::initTestCase()
{
    // A missing speech model or espeak-ng fails the run here instead of skipping it, and none of
    // the tests then start.
    QVERIFY2(SpeechModel::isInstalledIn(SpeechModel::defaultFolder()), "needs pocketsphinx-en-us");
    m_question = SpokenAudio::speak(u"what is the capital of france"_s);
    m_followUp = SpokenAudio::speak(u"and how many people live there"_s);
    QVERIFY2(!m_question.isEmpty() && !m_followUp.isEmpty(), "needs espeak-ng");
    m_upstream = std::make_unique<FakeUpstream>();
    m_upstream->setAnswer(FakeAnswer::streamOf({"Paris."}));
    m_server = std::make_unique<RunningServer>(optionsFor(*m_upstream));
    m_recognizer = std::make_unique<PocketSphinxRecognizer>(SpeechModel::defaultFolder());
}

void TestVoiceListening::init()
{
    // Both objects outlive the tests: one test refuses permissions, and another may leave the
    // countdown running.
    m_permissions = {};
    m_silence.cancel();
    m_desktop = std::make_unique<DesktopUnderTest>(m_server->baseUrl());
    // The preference is on by default. Switched off, the offline text itself is submitted, which
    // the tests can compare directly.
    m_desktop->state.setPrefersProviderTranscription(false);
    m_transcription =
        std::make_unique<TranscriptionService>(m_desktop->network, m_desktop->state.config());
    m_voice = std::make_unique<VoiceListeningService>(m_desktop->state, m_permissions, m_audio,
                                                      *m_recognizer, m_silence, m_desktop->chat,
                                                      *m_transcription);
}

void TestVoiceListening::cleanup()
{
    // The service goes first so that it can start nothing new. A running answer must then end
    // before the desktop, which owns the chat client and the network, is destroyed.
    m_voice.reset();
    QTRY_VERIFY(!m_desktop->state.isStreaming());
    m_transcription.reset();
    m_desktop.reset();
}

void TestVoiceListening::startListening()
{
    m_voice->toggleListening();
    // Listening does not have to begin within the call, so the state is polled; the microphone
    // must be running by then.
    QTRY_VERIFY(m_desktop->state.isVoiceListening());
    QVERIFY(m_audio.isRunning());
}

void TestVoiceListening::say(const QByteArray &samples)
{
    m_audio.play(samples);
    // Without this wait a test could read the transcript before the recogniser had worked through
    // the samples.
    m_recognizer->waitUntilDecoded();
}

void TestVoiceListening::eachChangedTranscriptPostponesTheSubmission()
{
    AppState &state = m_desktop->state;
    // Starts on another tab so that the switch to the assistant is visible below.
    state.setSelectedTab(HUDTab::StealthWeb);
    startListening();

    say(m_question);
    const QString first = state.liveVoiceTranscript();
    QVERIFY(!first.isEmpty());
    QCOMPARE(state.selectedTab(), HUDTab::AiAssistant);
    // The countdown lasts 2200 ms. After 2000 ms it is still open, and the follow-up starts it
    // afresh; otherwise it would run out 200 ms into the next step.
    m_silence.advance(2000ms);
    QVERIFY(state.isVoiceListening());

    say(m_followUp);
    // Kept now because submitting clears the live transcript. It must be longer than the first
    // one: the follow-up is added to the question, not put in its place.
    const QString spoken = state.liveVoiceTranscript();
    QVERIFY2(spoken.size() > first.size(), qPrintable(spoken));
    m_silence.advance(2199ms); // 4.2 s after the first transcript
    QVERIFY(state.isVoiceListening());
    // 2199 + 1 reaches the full 2200 ms since the last change. Submission happens inside this
    // call, so the checks below need no wait.
    m_silence.advance(1ms);

    QVERIFY(!state.isVoiceListening());
    QVERIFY(!m_audio.isRunning());
    QCOMPARE(state.liveVoiceTranscript(), QString());
    QCOMPARE(lastUserMessage(state), spoken);
    QTRY_VERIFY(!state.isStreaming());
    QCOMPARE(state.messageHistory().last().content, u"Paris."_s);
    // Looks through the whole serialised request, so the check does not depend on where the
    // message sits in it.
    QVERIFY(QString::fromStdString(m_upstream->received().back().body.dump()).contains(spoken));
}

// A spoken question asked while an answer streams ends that answer first.
void TestVoiceListening::togglingOffSubmitsAtOnceWithTheAttachedImage()
{
    AppState &state = m_desktop->state;
    FakeAnswer slow = FakeAnswer::streamOf({"One", " two", " three", " four"});
    // Spreads the four pieces out so that the answer takes a while to arrive. How many get through
    // before the spoken question is not fixed, so the stored answer is checked only for its
    // beginning.
    slow.delayBetweenWrites = 300ms;
    m_upstream->setAnswer(slow);
    m_desktop->chat.ask(u"Count slowly"_s);
    QTRY_VERIFY(state.currentStreamingResponse().startsWith(u"One"_s));
    const QByteArray png =
        QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwA"
                               "FAAH/iZk9HQAAAABJRU5ErkJggg==");
    state.setAttachedImage(png);
    QVERIFY(state.hasAttachedImage());

    startListening();
    say(m_question);
    const QString spoken = state.liveVoiceTranscript();
    QVERIFY(!spoken.isEmpty());
    // The slow request already has its answer; this one is for the request the next toggle sends.
    m_upstream->setAnswer(FakeAnswer::streamOf({"Paris."}));
    m_voice->toggleListening();

    QVERIFY(!state.isVoiceListening());
    // A countdown left running could submit a second time after the manual toggle.
    QVERIFY(!m_silence.isActive());
    QCOMPARE(state.liveVoiceTranscript(), QString());
    const QList<ChatMessage> &history = state.messageHistory();
    // Read straight after the toggle: the first question, the part of its answer that had arrived,
    // then the spoken question. "Paris." joins them only once the new stream has run.
    QCOMPARE(history.size(), 3);
    QCOMPARE(history[0].content, u"Count slowly"_s);
    QCOMPARE(history[1].role, u"assistant"_s);
    QVERIFY(history[1].content.startsWith(u"One"_s));
    QCOMPARE(history[2].content, spoken);
    QCOMPARE(history[2].imageBase64, state.attachedImageBase64());
    QTRY_VERIFY(!state.isStreaming());
    QCOMPARE(state.messageHistory().last().content, u"Paris."_s);
}

void TestVoiceListening::silenceNeverStartsTheTimerAndSendsNothing()
{
    AppState &state = m_desktop->state;
    // The provider is shared and keeps the requests of earlier tests, so the count is compared
    // with its value here.
    const size_t requestsBefore = m_upstream->received().size();
    startListening();
    say(SpokenAudio::silence(3000ms));
    QCOMPARE(state.liveVoiceTranscript(), QString());
    // The countdown starts with the first recognised text, not with listening, so silence alone
    // can never submit.
    QVERIFY(!m_silence.isActive());

    m_voice->toggleListening();
    QVERIFY(!state.isVoiceListening());
    QVERIFY(!m_audio.isRunning());
    QVERIFY(state.messageHistory().isEmpty());
    QVERIFY(!state.isStreaming());
    QCOMPARE(m_upstream->received().size(), requestsBefore);
}

void TestVoiceListening::failureToStartLeavesTheServiceIdle_data()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("notice");
    // Refused speech and a missing model end in the same notice, although one comes from the
    // permissions and the other from a recogniser whose model folder does not exist.
    QTest::newRow("speech refused")
        << Failure::SpeechRefused << u"Speech model not installed (pocketsphinx-en-us)"_s;
    QTest::newRow("microphone refused")
        << Failure::MicrophoneRefused << u"No microphone or other audio input found"_s;
    QTest::newRow("device missing")
        << Failure::DeviceMissing << u"The chosen audio input is not connected"_s;
    QTest::newRow("model missing")
        << Failure::ModelMissing << u"Speech model not installed (pocketsphinx-en-us)"_s;
}

void TestVoiceListening::failureToStartLeavesTheServiceIdle()
{
    QFETCH(Failure, failure);
    QFETCH(QString, notice);
    m_voice.reset(); // this test's service is the only one hearing the recogniser
    AppState &state = m_desktop->state;
    LinuxAudioInput microphone;
    PocketSphinxRecognizer unloaded(u"/nonexistent/model"_s);
    m_permissions.speech = failure != Failure::SpeechRefused;
    m_permissions.microphone = failure != Failure::MicrophoneRefused;
    // Set for every row, but only the real input of the device row is expected to turn the unknown
    // id down.
    state.setVoiceInputDevice(u"no-such-device"_s);
    const bool realDevice = failure == Failure::DeviceMissing;
    // The two inputs are different classes, so one is cast to the shared base; the conditional
    // then yields a reference to the chosen object. Each row breaks one condition and leaves the
    // others in order.
    VoiceListeningService voice(state, m_permissions,
                                realDevice ? static_cast<AudioInput &>(microphone) : m_audio,
                                failure == Failure::ModelMissing ? unloaded : *m_recognizer,
                                m_silence, m_desktop->chat, *m_transcription);

    voice.toggleListening();
    // The notice may arrive after the call returns. Once it is there, nothing may be left running,
    // and nothing may have been sent.
    QTRY_COMPARE(state.voiceNotice(), notice);
    QVERIFY(!state.isVoiceListening());
    QVERIFY(!microphone.isRunning());
    QVERIFY(!m_audio.isRunning());
    QVERIFY(!m_silence.isActive());
    QVERIFY(state.messageHistory().isEmpty());
}

void TestVoiceListening::providerTranscriptReplacesTheOfflineText_data()
{
    QTest::addColumn<Provider>("provider");
    QTest::addColumn<bool>("providerText");
    // Only a complete answer replaces the offline text; the other three rows must fall back to it,
    // so the question is never lost.
    QTest::newRow("provider answers") << Provider::Answers << true;
    QTest::newRow("provider breaks off") << Provider::BreaksOff << false;
    QTest::newRow("no provider") << Provider::Missing << false;
    QTest::newRow("wrong token") << Provider::RefusesToken << false;
}

void TestVoiceListening::providerTranscriptReplacesTheOfflineText()
{
    QFETCH(Provider, provider);
    QFETCH(bool, providerText);
    m_voice.reset(); // this test's service is the only one hearing the recogniser
    const std::string accurate = "What is the capital of France?";
    FakeUpstream upstream;
    upstream.setAnswer(FakeAnswer::streamOf({"Paris."}));
    if (provider == Provider::BreaksOff) {
        FakeAnswer broken;
        // The JSON stops in the middle of a string and the connection drops, so the answer begins
        // well but cannot be parsed.
        broken.writes = {"{\"text\": \"What is"};
        broken.dropAtEnd = true;
        upstream.setTranscriptionAnswer(broken);
    } else {
        upstream.setTranscriptionAnswer(FakeAnswer::transcript(accurate));
    }
    // Each row has its own server because upstream and token vary. The token is set in both
    // branches, so the missing provider is tested with a desktop the server accepts.
    ServerOptions options =
        provider == Provider::Missing ? RunningServer::loopbackOptions() : optionsFor(upstream);
    options.token = "desktop-token";
    RunningServer server(options);
    DesktopUnderTest desktop(
        server.baseUrl(), provider == Provider::RefusesToken ? u"guessed"_s : u"desktop-token"_s);
    TranscriptionService transcription(desktop.network, desktop.state.config());
    VoiceListeningService voice(desktop.state, m_permissions, m_audio, *m_recognizer, m_silence,
                                desktop.chat, transcription);
    QVERIFY(desktop.state.prefersProviderTranscription()); // the default

    voice.toggleListening();
    QTRY_VERIFY(desktop.state.isVoiceListening());
    // The trailing silence belongs to the recording, so it counts in the upload's size below.
    const QByteArray spoken = m_question + SpokenAudio::silence(500ms);
    say(spoken);
    // Kept before the toggle, as the fallback rows expect exactly this text.
    const QString offline = desktop.state.liveVoiceTranscript();
    QVERIFY(!offline.isEmpty());
    voice.toggleListening();

    // The question enters the history only when the upload has succeeded or failed, so it is not
    // there straight after the toggle.
    QTRY_VERIFY(!desktop.state.messageHistory().isEmpty());
    QCOMPARE(lastUserMessage(desktop.state),
             providerText ? QString::fromStdString(accurate) : offline);
    // In the other two rows the recording does not reach this provider, and there would be no
    // first request to read.
    if (provider == Provider::Answers || provider == Provider::BreaksOff) {
        // The upload comes first because the chat question waits for its result.
        const FakeUpstream::Received upload = upstream.received().front();
        QCOMPARE(upload.path, std::string("/v1/audio/transcriptions"));
        QCOMPARE(upload.form.at("file").content.substr(0, 4), std::string("RIFF"));
        // A plain PCM WAV file has a 44 byte header, so this size means that all the samples were
        // sent and nothing else.
        QCOMPARE(qsizetype(upload.form.at("file").content.size()), 44 + spoken.size());
    }
    // The answer must end before the local desktop, server and provider are destroyed.
    QTRY_VERIFY(!desktop.state.isStreaming());
}

QTEST_GUILESS_MAIN(TestVoiceListening)
#include "test_voice_listening.moc"
