// The real merrow process: idle, it maps none of the libraries it opens on first use (the
// speech and sound libraries, the pairing code's, the update signature's); the voice
// hotkey loads the voice module with its libraries, and a question spoken into a sound
// server of the test's own reaches a fake provider through a merrow-server on loopback.
#include "FakeUpstream.h"
#include "LaunchedHud.h"
#include "PulseServer.h"
#include "RunningServer.h"
#include "SpokenAudio.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr char kToken[] = "voice-module-test-token";

ServerOptions serverOptions(const FakeUpstream &upstream)
{
    ServerOptions options = RunningServer::loopbackOptions();
    options.upstreamUrl = upstream.baseUrl();
    options.token = kToken;
    return options;
}

} // namespace

class TestVoiceModule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void idleHudMapsNoOnDemandLibrary_data();
    void idleHudMapsNoOnDemandLibrary();
    void spokenQuestionThroughTheModule();

private:
    FakeUpstream m_upstream;
    RunningServer m_server{serverOptions(m_upstream)};
    PulseServer m_pulse;
    LaunchedHud m_hud;
};

// A user who finished the setup guide, on the test's server, speaking into its pipe source.
void TestVoiceModule::initTestCase()
{
    m_upstream.setAnswer(FakeAnswer::streamOf({"Walk it once."}));
    QVERIFY2(m_pulse.start(), "needs pulseaudio");
    QProcessEnvironment pulse;
    pulse.insert(u"PULSE_SERVER"_s, QString::fromUtf8(m_pulse.address()));
    QVERIFY(m_hud.start(QStringLiteral(MERROW_BINARY),
                        "MerrowAI_voiceInputDevice=" + PulseServer::kSource.toUtf8() +
                            "\nMerrowAI_prefersProviderTranscription=false\n"
                            "[Config]\nbackendBaseURL=" +
                            QByteArray::fromStdString(m_server.baseUrl()) +
                            "\nbackendToken=" + kToken + "\n",
                        pulse));
    QVERIFY2(m_hud.output().contains("Our merrow-server already answers"),
             m_hud.output().constData());
}

void TestVoiceModule::cleanupTestCase()
{
    QVERIFY(m_hud.stop());
}

void TestVoiceModule::idleHudMapsNoOnDemandLibrary_data()
{
    QTest::addColumn<QByteArray>("library");
    for (const char *library : {"merrow-voice.so", "libpocketsphinx", "libsphinxbase", "liblapack",
                                "libpulse", "libsndfile", "libQt6Multimedia", "libqrencode",
                                "libsodium"})
        QTest::newRow(library) << QByteArray(library);
}

void TestVoiceModule::idleHudMapsNoOnDemandLibrary()
{
    QFETCH(QByteArray, library);
    const QByteArray maps = m_hud.maps();
    QVERIFY(maps.contains("libQt6Quick.so"));
    QVERIFY(!maps.contains(library));
}

// The hotkey, the speech, the silence: the transcript leaves the app as the question.
void TestVoiceModule::spokenQuestionThroughTheModule()
{
    const QByteArray speech = SpokenAudio::speak(u"how do I reverse a linked list"_s);
    QVERIFY2(!speech.isEmpty(), "needs espeak-ng");
    QCOMPARE(QProcess::execute(u"xdotool"_s, {u"key"_s, u"ctrl+alt+v"_s}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_hud.maps().contains("libpocketsphinx"), 10000);
    QVERIFY(m_hud.maps().contains("merrow-voice.so"));

    QObject playing;
    QVERIFY(m_pulse.play(PulseServer::kSource,
                         SpokenAudio::silence(300ms) + speech + SpokenAudio::silence(4000ms),
                         &playing));
    QTRY_VERIFY_WITH_TIMEOUT(!m_upstream.received().empty(), 20000);
    const nlohmann::json messages = m_upstream.received().back().body["messages"];
    const QString question = QString::fromStdString(messages.back()["content"].get<std::string>());
    qInfo("heard: %s", qPrintable(question));
    QVERIFY(!question.isEmpty());
    QVERIFY(m_hud.isRunning());
}

QTEST_GUILESS_MAIN(TestVoiceModule)
#include "test_voice_module.moc"
