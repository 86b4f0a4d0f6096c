// POST /v1/ai/transcribe on the real server in front of a fake provider: the recording
// travels on as the provider's multipart form, the transcript comes back, and every
// failure is one clear {"error": ...}.
#include "FakeUpstream.h"
#include "FormFields.h"
#include "LoopbackHttpClient.h"
#include "RunningServer.h"

#include <QProcess>
#include <QTest>
#include <nlohmann/json.hpp>

using nlohmann::json;

// Declares std::string to Qt's meta-type system, through which the test tables store their
// std::string columns. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::string)

namespace {

// A real recording: espeak-ng's WAV of a short question.
std::string spokenWav()
{
    QProcess espeak;
    // The WAV goes to /dev/stdout, which is the pipe QProcess reads, so no temporary file is
    // needed. If the program cannot be started the result is empty, and initTestCase stops the run
    // on that.
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), QStringLiteral("/dev/stdout"),
                                               QStringLiteral("what is the capital of france")});
    espeak.waitForFinished(30000);
    return espeak.readAllStandardOutput().toStdString();
}

// What a test needs from one answer. Status 0 means that no HTTP response arrived, and a text that
// the body lacks stays empty.
struct Reply {
    int status = 0;
    std::string error;
    std::string text;
};

Reply post(int port, const std::vector<FormField> &form, LoopbackHttpClient::Headers headers = {})
{
    LoopbackHttpClient client(port);
    client.setReadTimeout(std::chrono::seconds(20));
    const FormBody encoded = formBodyOf(form);
    const auto result = client.post("/v1/ai/transcribe", headers, encoded.body, encoded.contentType);
    Reply reply;
    if (!result) return reply;
    reply.status = result->status;
    // With exceptions turned off, a body that is not JSON gives a discarded value. contains is
    // false for it, so error and text stay empty and the caller's comparison reports the problem.
    const json body = json::parse(result->body, nullptr, false);
    if (body.contains("error") && body["error"].is_string()) reply.error = body["error"];
    if (body.contains("text") && body["text"].is_string()) reply.text = body["text"];
    return reply;
}

std::vector<FormField> formWith(const std::string &wav, const std::string &model = {})
{
    // The file part must stay first, because failuresAreClearErrors changes or removes it through
    // front() and begin().
    std::vector<FormField> form{{"file", wav, "question.wav", "audio/wav"}};
    // An empty model leaves the part out altogether instead of sending an empty one, which is how
    // the default model row is produced.
    if (!model.empty()) form.push_back({"model", model, {}, {}});
    return form;
}

ServerOptions optionsFor(const FakeUpstream &upstream)
{
    ServerOptions options = RunningServer::loopbackOptions();
    options.upstreamUrl = upstream.baseUrl();
    // The fake provider must later see this key as its bearer token.
    options.upstreamKey = "provider-key";
    return options;
}

// What the client sends. Only Recording is a request that the server should pass on.
enum class Body { Recording, TooLarge, NotAForm, NoFile, NotWav };
// How the provider side behaves. Missing means that the server's options name no upstream at all,
// although the fake one is still running.
enum class Provider { Answers, BreaksOff, Refuses, Missing };

} // namespace

class TestTranscribeEndpoint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The speech is made once and shared, since Qt Test runs initTestCase before the other
        // tests and skips them if it fails. A WAV file begins with the bytes RIFF, and rfind with
        // position 0 tests just that prefix.
        m_wav = spokenWav();
        QVERIFY2(m_wav.rfind("RIFF", 0) == 0, "needs espeak-ng");
    }

    void recordingReachesTheProviderAndTheTranscriptComesBack_data()
    {
        QTest::addColumn<std::string>("model");
        QTest::addColumn<std::string>("forwardedModel");
        QTest::newRow("model named")
            << std::string("whisper-large-v3") << std::string("whisper-large-v3");
        // No model part is sent in this row, so the server has to fill in the name itself.
        QTest::newRow("default model") << std::string() << std::string("whisper-large-v3-turbo");
    }

    void recordingReachesTheProviderAndTheTranscriptComesBack()
    {
        QFETCH(std::string, model);
        QFETCH(std::string, forwardedModel);
        FakeUpstream upstream;
        upstream.setTranscriptionAnswer(FakeAnswer::transcript("What is the capital of France?"));
        RunningServer server(optionsFor(upstream));

        const Reply reply = post(server.port(), formWith(m_wav, model));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.text, std::string("What is the capital of France?"));

        // Exactly one request may arrive, which rules out a repeated upload and makes front()
        // below valid.
        QCOMPARE(upstream.received().size(), std::size_t(1));
        const FakeUpstream::Received got = upstream.received().front();
        QCOMPARE(got.path, std::string("/v1/audio/transcriptions"));
        // The client sent no Authorization header in this test, so the key must come from the
        // server's own options.
        QCOMPARE(got.authorization, std::string("Bearer provider-key"));
        // The boundary may differ from request to request, so only the text before it is compared.
        QVERIFY(got.contentType.rfind("multipart/form-data; boundary=", 0) == 0);
        QVERIFY(got.form.count("file"));
        // The recording has to arrive byte for byte. Checking plain equality keeps the binary data
        // out of the failure output.
        QVERIFY(got.form.at("file").content == m_wav);
        QVERIFY(!got.form.at("file").filename.empty());
        QCOMPARE(got.form.at("model").content, forwardedModel);
    }

    void failuresAreClearErrors_data()
    {
        QTest::addColumn<Body>("body");
        QTest::addColumn<Provider>("provider");
        QTest::addColumn<bool>("wrongToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<std::string>("error");
        // Two rows expect 401, and only the error text tells a wrong client token from a key that
        // the provider rejected.
        QTest::newRow("wrong token") << Body::Recording << Provider::Answers << true << 401
                                     << std::string("Missing or wrong bearer token");
        QTest::newRow("too large") << Body::TooLarge << Provider::Answers << false << 413
                                   << std::string("Request body too large");
        QTest::newRow("provider breaks off")
            << Body::Recording << Provider::BreaksOff << false << 502
            << std::string("The transcription provider broke off its answer");
        // The provider's own status and message are expected to reach the client.
        QTest::newRow("provider refuses") << Body::Recording << Provider::Refuses << false << 401
                                          << std::string("Invalid API Key");
        QTest::newRow("no provider") << Body::Recording << Provider::Missing << false << 503
                                     << std::string("No model provider is configured");
        QTest::newRow("not a form") << Body::NotAForm << Provider::Answers << false << 400
                                    << std::string("The body must be multipart/form-data");
        QTest::newRow("no file") << Body::NoFile << Provider::Answers << false << 400
                                 << std::string("The form has no file part");
        QTest::newRow("not a recording") << Body::NotWav << Provider::Answers << false << 400
                                         << std::string("The file part must hold a WAV recording");
    }

    void failuresAreClearErrors()
    {
        QFETCH(Body, body);
        QFETCH(Provider, provider);
        QFETCH(bool, wrongToken);
        QFETCH(int, status);
        QFETCH(std::string, error);

        FakeUpstream upstream;
        // A usable answer is set even for rows that should never reach the provider, so a request
        // that slipped through would succeed and be noticed.
        if (provider == Provider::Answers)
            upstream.setTranscriptionAnswer(FakeAnswer::transcript("unused"));
        if (provider == Provider::Refuses)
            upstream.setTranscriptionAnswer(FakeAnswer::providerError(401, "Invalid API Key"));
        if (provider == Provider::BreaksOff) {
            FakeAnswer broken;
            // The JSON stops in the middle of a string and the connection then drops. The client
            // must get a 502 and not half a transcript.
            broken.writes = {"{\"text\": \"What is the cap"};
            broken.dropAtEnd = true;
            upstream.setTranscriptionAnswer(broken);
        }
        ServerOptions options =
            provider == Provider::Missing ? RunningServer::loopbackOptions() : optionsFor(upstream);
        // The token is set after the choice above, so it applies with and without a provider, and
        // each row has to send a matching bearer header to get past the 401.
        options.token = "desktop-token";
        RunningServer server(options);
        const LoopbackHttpClient::Headers headers{
            {"Authorization", wrongToken ? "Bearer guessed" : "Bearer desktop-token"}};

        Reply reply;
        // post always encodes a form, so this case sends the bare WAV bytes itself.
        if (body == Body::NotAForm) {
            LoopbackHttpClient client(server.port());
            const auto result = client.post("/v1/ai/transcribe", headers, m_wav, "audio/wav");
            QVERIFY(result);
            reply.status = result->status;
            reply.error = json::parse(result->body, nullptr, false).value("error", "");
        } else {
            // Naming a model gives the form two parts, so one remains when the file is removed.
            std::vector<FormField> form = formWith(m_wav, "whisper-large-v3");
            // Appends 17 * 1024 * 1024 = 17825792 zero bytes. The content still begins with RIFF,
            // so size is the only thing wrong with it.
            if (body == Body::TooLarge) form.front().content.append(17 * 1024 * 1024, '\0');
            if (body == Body::NoFile) form.erase(form.begin());
            // The part keeps its .wav file name and audio/wav type, so the server can tell only
            // from the bytes.
            if (body == Body::NotWav) form.front().content = "ID3 not a recording";
            reply = post(server.port(), form, headers);
        }
        QCOMPARE(reply.status, status);
        // Only the beginning has to match, so the server may add details after the expected text.
        QVERIFY2(reply.error.rfind(error, 0) == 0, reply.error.c_str());
        // A provider that refuses or breaks off has still received one request. A wrong token, a
        // bad body or a missing provider must be settled before anything is sent, so the count is
        // 0.
        const bool reachesProvider =
            !wrongToken && body == Body::Recording && provider != Provider::Missing;
        QCOMPARE(upstream.received().size(), std::size_t(reachesProvider ? 1 : 0));
    }

private:
    // The recording as raw bytes, filled by initTestCase and only read or copied afterwards.
    std::string m_wav;
};

QTEST_GUILESS_MAIN(TestTranscribeEndpoint)
#include "test_transcribe_endpoint.moc"
