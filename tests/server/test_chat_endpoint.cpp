/*
 * Runs the chat server on a loopback port between a test client and a fake provider, and checks
 * both what the client gets back and what the provider was sent. A test usually scripts the
 * upstream's answer, puts the upstream's address into ServerOptions and then starts the server, so
 * the upstream must exist first. question() builds a valid request, post() sends it and gathers
 * the streamed reply, and errorOf() takes the message out of a refusal. FakeUpstream records the
 * requests it gets, while RawUpstream serves a body whose HTTP framing the test picks, or stays
 * silent. Slots ending in _data fill the table of rows for the slot of the same name, which Qt
 * Test runs once per row.
 */
#include "FakeUpstream.h"
#include "LoopbackHttpClient.h"
#include "RawUpstream.h"
#include "RunningServer.h"

#include <QTest>
#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace std::chrono_literals;

// Lets std::string be a column type in addColumn and QFETCH. The macro has to stand outside any
// namespace and before the first use of the type.
Q_DECLARE_METATYPE(std::string)

namespace {

// Only the opening bytes of a picture: enough to tell the media type, too few to decode. The image
// test counts on both.
const std::string kJpegBase64 = "/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAP8="; // FF D8 FF E0 ...
const std::string kPngBase64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAAB";

// A valid request as the desktop sends it. It holds "app_version", which the provider must not
// see, and lacks "stream", which the server has to add. Tests that need a bad request change one
// field of this one.
json question(const std::string &model = "openai/gpt-oss-20b")
{
    return {{"model", model},
            {"messages", json::array({{{"role", "system"}, {"content", "Be brief."}},
                                      {{"role", "user"}, {"content", "Hi"}}})},
            {"temperature", 0.6},
            {"max_tokens", 2048},
            {"app_version", "1.0.0"}};
}

// What is left of one exchange. Status and body keep their meaning when `complete` is false: a
// stream cut halfway has status 200 and the part of the body that arrived.
struct Reply {
    int status = 0;
    std::string body;
    bool complete = false; // the response ended properly (not cut off)
};

// Takes the headers by value because it appends its own Content-Type to whatever the test passes.
Reply post(int port, const std::string &body, LoopbackHttpClient::Headers headers = {})
{
    LoopbackHttpClient client(port);
    // A server that hangs fails the test after 10 s without data instead of blocking the run.
    client.setReadTimeout(10s);
    headers.emplace_back("Content-Type", "application/json");
    Reply reply;
    // The body is gathered piece by piece, so what came before a broken end is still there to
    // compare. Returning true asks for the next piece.
    const auto result =
        client.send({"POST", "/v1/ai/chat", headers, body}, [&](std::string_view piece) {
            reply.body.append(piece);
            return true;
        });
    reply.status = result.status();
    // The result converts to false when the transfer failed, even though a status line had been
    // read; that is how a cut stream shows.
    reply.complete = bool(result);
    return reply;
}

// Gives back the "error" string of a JSON reply, or a text quoting the whole body, so that a
// failed comparison shows what really came.
std::string errorOf(const Reply &reply)
{
    // With `false` as the third argument a parse error throws nothing; it yields a discarded
    // value, for which is_object() is false.
    const json body = json::parse(reply.body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string()
               ? body["error"].get<std::string>()
               : "<no error member in: " + reply.body + ">";
}

// Options with the fake as the default provider. The URL is copied in, so the fake must be
// listening already, and its key differs from the Gemini one used below so that a test can tell
// which was sent.
ServerOptions optionsFor(const FakeUpstream &upstream)
{
    ServerOptions options = RunningServer::loopbackOptions();
    options.upstreamUrl = upstream.baseUrl();
    options.upstreamKey = "default-key";
    return options;
}

} // namespace

// Has no fields: each test builds its own upstream and server, so the requests counted in one row
// are that row's alone. The server is declared after the upstream and is therefore destroyed
// before it.
class TestChatEndpoint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void streamsTheProviderLinesThroughInOrder()
    {
        FakeUpstream upstream;
        FakeAnswer answer = FakeAnswer::streamOf({"Hel", "lo"});
        // A keep-alive goes in at index 2 and a reasoning chunk right behind it at index 3, in the
        // middle of the answer. begin() is taken again for the second insert because the first may
        // have moved the vector's storage.
        answer.writes.insert(answer.writes.begin() + 2, FakeAnswer::keepAlive());
        answer.writes.insert(answer.writes.begin() + 3,
                             FakeAnswer::deltaChunk({{"reasoning_content", "hmm"}}));
        upstream.setAnswer(answer);
        RunningServer server(optionsFor(upstream));

        const Reply reply = post(server.port(), question().dump());
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.complete);
        // The writes are joined before comparing, since HTTP may regroup them on the way; only the
        // bytes and their order count.
        std::string expected;
        for (const auto &write : answer.writes)
            expected += write;
        QCOMPARE(reply.body, expected);
    }

    void forwardsAStreamingCompletionWithoutTheDesktopFields()
    {
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"ok"}));
        RunningServer server(optionsFor(upstream));
        QCOMPARE(post(server.port(), question().dump()).status, 200);

        const auto received = upstream.received();
        // A failed QCOMPARE returns from the slot, so received[0] below is not touched when
        // nothing arrived.
        QCOMPARE(received.size(), std::size_t(1));
        QCOMPARE(received[0].path, "/v1/chat/completions");
        QCOMPARE(received[0].authorization, "Bearer default-key");
        // The whole body is compared, so a leftover "app_version" or any other additional member
        // fails the test. The order of members does not matter to json's comparison.
        const json expected = {{"model", "openai/gpt-oss-20b"},
                               {"messages", question()["messages"]},
                               {"temperature", 0.6},
                               {"max_tokens", 2048},
                               {"stream", true}};
        QVERIFY2(received[0].body == expected, received[0].body.dump().c_str());
    }

    // The provider sees the server's side of each connection as a remote port. Three requests from
    // the same port mean that one connection carried them all.
    void laterQuestionsReuseTheProviderConnection()
    {
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"one"}));
        RunningServer server(optionsFor(upstream));
        for (int i = 0; i < 3; ++i) {
            // Comparing the body as well as the port would show bytes of an earlier answer left
            // over on the reused connection.
            QCOMPARE(post(server.port(), question().dump()).body, [] {
                std::string all;
                for (const auto &write : FakeAnswer::streamOf({"one"}).writes)
                    all += write;
                return all;
            }());
            // The desktop's answer ends at "[DONE]"; the provider's connection goes back
            // to the pool only once its own end has been read, a moment later.
            QTest::qWait(250);
        }
        const auto received = upstream.received();
        QCOMPARE(received.size(), std::size_t(3));
        QCOMPARE(received[1].remotePort, received[0].remotePort);
        QCOMPARE(received[2].remotePort, received[0].remotePort);
    }

    // Only the provider's own end makes an answer complete; the server adds "[DONE]"
    // after a final finish_reason, and cuts off anything else.
    void aStreamIsCompleteOnlyWithTheProvidersEnd_data()
    {
        // Seven rows: three ways for the body to end, each under both framings, and one overlong
        // line. `complete` is what post() should report, `desktopBody` the exact bytes the client
        // should have by then.
        QTest::addColumn<bool>("framedByTheClose");
        QTest::addColumn<std::string>("providerBody");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<std::string>("desktopBody");
        // Starts an answer without ending it: there is neither a finish_reason nor "[DONE]", so
        // alone it counts as cut off.
        const std::string twoPieces = FakeAnswer::roleChunk() + FakeAnswer::contentChunk("Hel");
        const std::string finish = FakeAnswer::finishChunk() + FakeAnswer::usageChunk();
        for (const bool byClose : {false, true}) {
            const std::string framing = byClose ? "framed by the close, " : "chunked, ";
            // The row name is passed through "%s" because addRow takes a printf format; a percent
            // sign in a name would otherwise be read as a placeholder.
            QTest::addRow("%s", (framing + "cut after two pieces").c_str())
                << byClose << twoPieces << false << twoPieces;
            QTest::addRow("%s", (framing + "ended by [DONE]").c_str())
                << byClose << twoPieces + FakeAnswer::done() << true
                << twoPieces + FakeAnswer::done();
            // The one ending where the client gets more than the provider sent: the server closes
            // the stream with its own "[DONE]".
            QTest::addRow("%s", (framing + "ended by a finish_reason").c_str())
                << byClose << twoPieces + finish << true
                << twoPieces + finish + FakeAnswer::done();
        }
        // Its memory stays bounded: a provider line is at most 1 MiB.
        QTest::newRow("a line of 2 MiB without a break")
            << false << twoPieces + "data: " + std::string(2 << 20, 'x') << false << twoPieces;
    }

    void aStreamIsCompleteOnlyWithTheProvidersEnd()
    {
        QFETCH(bool, framedByTheClose);
        QFETCH(std::string, providerBody);
        QFETCH(bool, complete);
        QFETCH(std::string, desktopBody);
        // Both upstreams run in every row, and the URL chosen below decides which one the server
        // talks to.
        FakeUpstream chunked;
        FakeAnswer answer;
        answer.writes = {providerBody};
        chunked.setAnswer(answer);
        // A body framed by the close ends wherever the connection does, so HTTP alone cannot tell
        // a finished answer from a cut one. The server has to judge by the events in it.
        RawUpstream byClose(
            RawUpstream::closeFramed("Content-Type: text/event-stream\r\n", providerBody));
        ServerOptions options = RunningServer::loopbackOptions();
        options.upstreamUrl = framedByTheClose ? byClose.baseUrl() : chunked.baseUrl();
        RunningServer server(options);
        const Reply reply = post(server.port(), question().dump());
        // The status is 200 in the cut rows too: it goes out with the first pieces, before the
        // server can know how the stream ends.
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.complete, complete);
        QCOMPARE(reply.body, desktopBody);
    }

    // Covers a provider that answers with a single JSON completion although a stream was asked
    // for. The client still gets events, so it needs no second way of reading answers.
    void aPlainJsonAnswerBecomesAStreamOfOnePiece()
    {
        const std::string completion = json{
            {"choices", json::array({{{"index", 0},
                                      {"message", {{"role", "assistant"}, {"content", "Hello"}}},
                                      {"finish_reason", "stop"}}})}}.dump();
        RawUpstream upstream(
            RawUpstream::closeFramed("Content-Type: application/json\r\n", completion));
        ServerOptions options = RunningServer::loopbackOptions();
        options.upstreamUrl = upstream.baseUrl();
        RunningServer server(options);
        const Reply reply = post(server.port(), question().dump());
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.complete);
        // The text moves from "message" to "delta". The provider's "stop" is not carried over:
        // finish_reason is null here and "[DONE]" alone marks the end.
        const json piece = {{"choices", json::array({{{"index", 0},
                                                      {"delta", {{"content", "Hello"}}},
                                                      {"finish_reason", nullptr}}})}};
        QCOMPARE(reply.body, FakeAnswer::event(piece) + FakeAnswer::done());
    }

    // The client gets a 502 naming the redirect instead of the bare 302, which it could otherwise
    // try to follow itself.
    void aRedirectIsNotPassedOn()
    {
        FakeUpstream upstream;
        FakeAnswer answer;
        answer.status = 302;
        upstream.setAnswer(answer);
        RunningServer server(optionsFor(upstream));
        const Reply reply = post(server.port(), question().dump());
        QCOMPARE(reply.status, 502);
        QVERIFY2(errorOf(reply).find("redirect (302)") != std::string::npos, errorOf(reply).c_str());
        // One request means that the question was not sent a second time because of the redirect.
        QCOMPARE(upstream.received().size(), std::size_t(1));
    }

    void aSilentProviderIsABadGatewayInTime()
    {
        RawUpstream silent;
        ServerOptions options = RunningServer::loopbackOptions();
        options.upstreamUrl = silent.baseUrl();
        // Far below the 10 s that post() waits, so it is the server's own timeout that ends the
        // exchange, and the client still gets a proper reply.
        options.providerTimeout = 300ms;
        RunningServer server(options);
        const Reply reply = post(server.port(), question().dump());
        QCOMPARE(reply.status, 502);
        QCOMPARE(errorOf(reply), "The model provider could not be reached (timed out)");
    }

    void imageBecomesAnImagePartOfTheQuestion_data()
    {
        QTest::addColumn<QByteArray>("base64");
        QTest::addColumn<QByteArray>("mediaType");
        QTest::newRow("jpeg") << QByteArray::fromStdString(kJpegBase64) << QByteArray("image/jpeg");
        QTest::newRow("png") << QByteArray::fromStdString(kPngBase64) << QByteArray("image/png");
    }

    // The request names no media type, so the one in the data URL has to come from the image's
    // bytes. That is why the JPEG and the PNG row expect different prefixes for otherwise equal
    // requests.
    void imageBecomesAnImagePartOfTheQuestion()
    {
        QFETCH(QByteArray, base64);
        QFETCH(QByteArray, mediaType);
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"a cat"}));
        RunningServer server(optionsFor(upstream));
        // The model matters: one that takes no images would be sent text only, and the image part
        // expected below would be missing.
        json body = question("meta-llama/llama-4-scout-17b-16e-instruct"); // takes images
        body["image_base64"] = base64.toStdString();
        QCOMPARE(post(server.port(), body.dump()).status, 200);

        const json sent = upstream.received().at(0).body;
        QVERIFY(!sent.contains("image_base64"));
        // These few bytes hold no readable picture, so no text was read from it.
        const json expectedQuestion = {
            {"role", "user"},
            {"content", json::array({{{"type", "text"},
                                      {"text", "Hi\n\n(No text could be read from the attached image.)"}},
                                     {{"type", "image_url"},
                                      {"image_url",
                                       {{"url", "data:" + mediaType.toStdString() + ";base64," +
                                                    base64.toStdString()}}}}})}};
        // The image belongs to the last message, the user's question. The check after this one
        // makes sure that the system message before it went through unchanged.
        QVERIFY2(sent["messages"].back() == expectedQuestion, sent["messages"].dump().c_str());
        QVERIFY(sent["messages"][0] == question()["messages"][0]);
    }

    // The last row has "gemini" inside the id but not at its start, and must go to the default
    // provider.
    void modelIdChoosesTheProvider_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<bool>("toGemini");
        QTest::newRow("gemini") << QByteArray("gemini-2.0-flash") << true;
        QTest::newRow("groq hosted") << QByteArray("llama-3.3-70b-versatile") << false;
        QTest::newRow("gemini later in the id") << QByteArray("google/not-gemini") << false;
    }

    void modelIdChoosesTheProvider()
    {
        QFETCH(QByteArray, model);
        QFETCH(bool, toGemini);
        // Both providers are running, so a question sent to the wrong one is recorded there and
        // fails the counts instead of ending in a connection error.
        FakeUpstream defaultUpstream, gemini;
        defaultUpstream.setAnswer(FakeAnswer::streamOf({"d"}));
        gemini.setAnswer(FakeAnswer::streamOf({"g"}));
        ServerOptions options = optionsFor(defaultUpstream);
        options.geminiUrl = gemini.baseUrl();
        options.geminiKey = "gemini-key";
        RunningServer server(options);

        const Reply reply = post(server.port(), question(model.toStdString()).dump());
        QCOMPARE(reply.status, 200);
        // Checked from both sides: for "gemini-2.0-flash" the counts must be 1 and 0, for the
        // other two ids 0 and 1.
        QCOMPARE(gemini.received().size(), std::size_t(toGemini ? 1 : 0));
        QCOMPARE(defaultUpstream.received().size(), std::size_t(toGemini ? 0 : 1));
        const auto &used = toGemini ? gemini.received() : defaultUpstream.received();
        // The key must change along with the address; a key sent to the other provider would show
        // here.
        QCOMPARE(used.at(0).authorization, toGemini ? "Bearer gemini-key" : "Bearer default-key");
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("errorPart");
        // Replaces or adds one field in a valid question, so the refusal can only be about that
        // field.
        const auto with = [](const char *key, json value) {
            json body = question();
            body[key] = std::move(value);
            return QByteArray::fromStdString(body.dump());
        };
        // Each of the 65 messages is valid and the last is the user's, so only their number can be
        // the reason for the refusal.
        json tooMany = json::array();
        for (int i = 0; i < 65; ++i)
            tooMany.push_back({{"role", "user"}, {"content", "q"}});

        // The second column is a part of the error message, not all of it. For a bad field it is
        // the field's name in quotes or the message's index, so the message must say where the
        // fault lies.
        QTest::newRow("malformed") << QByteArray("{\"model\": ") << QByteArray("not valid JSON");
        QTest::newRow("array") << QByteArray("[1, 2]") << QByteArray("must be a JSON object");
        QTest::newRow("model missing")
            << QByteArray(R"({"messages": [{"role": "user", "content": "x"}]})")
            << QByteArray("\"model\"");
        QTest::newRow("model number") << with("model", 7) << QByteArray("\"model\"");
        QTest::newRow("messages object")
            << with("messages", json::object()) << QByteArray("\"messages\"");
        QTest::newRow("no messages")
            << with("messages", json::array()) << QByteArray("\"messages\"");
        QTest::newRow("unknown role")
            << with("messages", json::array({{{"role", "tool"}, {"content", "x"}}}))
            << QByteArray("messages[0]");
        QTest::newRow("content number")
            << with("messages", json::array({{{"role", "user"}, {"content", 3}}}))
            << QByteArray("messages[0]");
        QTest::newRow("too many") << with("messages", tooMany) << QByteArray("Too many messages");
        // Role and content are fine here; what is refused is a conversation that does not end with
        // the user.
        QTest::newRow("assistant last")
            << with("messages", json::array({{{"role", "assistant"}, {"content", "x"}}}))
            << QByteArray("last message");
        QTest::newRow("temperature text")
            << with("temperature", "hot") << QByteArray("\"temperature\"");
        // A number, but not a whole one, so checking for "is a number" would not be enough.
        QTest::newRow("max_tokens fraction")
            << with("max_tokens", 1.5) << QByteArray("\"max_tokens\"");
        QTest::newRow("image number") << with("image_base64", 5) << QByteArray("\"image_base64\"");
        // The space and the exclamation mark are outside the base64 alphabet, so decoding itself
        // must fail.
        QTest::newRow("image not base64")
            << with("image_base64", "not base64!") << QByteArray("\"image_base64\"");
        // This one is well-formed base64, so the refusal has to come from looking at the decoded
        // bytes.
        QTest::newRow("image of text")
            << with("image_base64", "aGVsbG8gd29ybGQh") << QByteArray("JPEG, PNG, GIF or WebP");
    }

    void refusesBadInput()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, errorPart);
        FakeUpstream upstream;
        RunningServer server(optionsFor(upstream));
        const Reply reply = post(server.port(), body.toStdString());
        QCOMPARE(reply.status, 400);
        QVERIFY2(errorOf(reply).find(errorPart.toStdString()) != std::string::npos,
                 errorOf(reply).c_str());
        // Nothing reached the provider, so the check comes before any request is made on the
        // client's behalf.
        QVERIFY(upstream.received().empty());
        // The server still answers afterwards.
        QCOMPARE(post(server.port(), question().dump()).status, 200);
    }

    void refusesABodyOverTheLimit()
    {
        FakeUpstream upstream;
        RunningServer server(optionsFor(upstream));
        json body = question();
        // The image alone is as long as the limit, and the JSON around it takes the body over. 'A'
        // is a base64 character, so the size is the only thing wrong.
        body["image_base64"] = std::string(MerrowServer::kMaxRequestBytes, 'A');
        const Reply reply = post(server.port(), body.dump());
        QCOMPARE(reply.status, 413);
        QCOMPARE(errorOf(reply), "Request body too large");
        QVERIFY(upstream.received().empty());
    }

    // The rows hold the shapes an error can come in: an object with error.message, the same object
    // inside an array, plain text, and nothing at all. Each must end up as one "error" string.
    void passesProviderErrorsOn_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("providerBody");
        QTest::addColumn<QByteArray>("expectedError");
        QTest::newRow("401 error object")
            << 401
            << QByteArray(R"({"error": {"message": "Invalid API Key", "code": "invalid_api_key"}})")
            << QByteArray("Invalid API Key");
        QTest::newRow("429 error object")
            << 429
            << QByteArray(
                   R"({"error": {"message": "Rate limit reached for model", "type": "tokens"}})")
            << QByteArray("Rate limit reached for model");
        QTest::newRow("gemini array")
            << 400 << QByteArray(R"([{"error": {"code": 400, "message": "API key not valid."}}])")
            << QByteArray("API key not valid.");
        // The provider's line break at the end is trimmed from the message.
        QTest::newRow("plain text")
            << 502 << QByteArray("Bad gateway\n") << QByteArray("Bad gateway");
        // Without a body there is no message to pass on, so the server makes one up from the
        // status.
        QTest::newRow("empty") << 500 << QByteArray()
                               << QByteArray("The model provider answered with status 500");
    }

    void passesProviderErrorsOn()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, providerBody);
        QFETCH(QByteArray, expectedError);
        FakeUpstream upstream;
        FakeAnswer answer;
        answer.status = status;
        answer.writes = {providerBody.toStdString()};
        upstream.setAnswer(answer);
        RunningServer server(optionsFor(upstream));
        const Reply reply = post(server.port(), question().dump());
        // The provider's own status goes through unchanged, unlike the redirect above, which
        // becomes a 502.
        QCOMPARE(reply.status, status);
        QCOMPARE(errorOf(reply), expectedError.toStdString());
    }

    void withoutAProviderSaysWhatToSet_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QByteArray>("hint");
        QTest::newRow("default") << QByteArray("openai/gpt-oss-20b") << QByteArray("GROQ_API_KEY");
        QTest::newRow("gemini") << QByteArray("gemini-2.5-pro") << QByteArray("GEMINI_API_KEY");
    }

    // The model decides which provider is missing, and so which environment variable the error
    // must name. The answer is 503, as the server itself runs but has nobody to ask.
    void withoutAProviderSaysWhatToSet()
    {
        QFETCH(QByteArray, model);
        QFETCH(QByteArray, hint);
        // The plain loopback options, with no provider address or key added.
        RunningServer server(RunningServer::loopbackOptions());
        const Reply reply = post(server.port(), question(model.toStdString()).dump());
        QCOMPARE(reply.status, 503);
        QVERIFY2(errorOf(reply).find(hint.toStdString()) != std::string::npos,
                 errorOf(reply).c_str());
    }

    void unreachableProviderIsABadGateway()
    {
        // A port with nobody listening is found by starting an upstream, noting its port and
        // letting the inner block destroy it.
        int freePort;
        {
            FakeUpstream gone;
            // rfind takes the last colon, the one before the port, not the one after "http": an
            // origin ending in ":40123" gives 40123.
            freePort = std::stoi(gone.origin().substr(gone.origin().rfind(':') + 1));
        }
        ServerOptions options = RunningServer::loopbackOptions();
        options.upstreamUrl = "http://127.0.0.1:" + std::to_string(freePort) + "/v1";
        RunningServer server(options);
        const Reply reply = post(server.port(), question().dump());
        QCOMPARE(reply.status, 502);
        // Only the opening is compared, since the cause named after it is not what this test is
        // about.
        QVERIFY(errorOf(reply).starts_with("The model provider could not be reached"));
    }

    void aBrokenProviderStreamBreaksTheAnswer_data()
    {
        QTest::addColumn<bool>("errorObjectMidStream");
        QTest::addColumn<std::string>("after"); // what the desktop gets after the pieces
        QTest::newRow("connection dropped") << false << std::string();
        // The provider's nested error.message reaches the client flattened, as {"error":
        // "overloaded"}, the shape the server's own errors have.
        QTest::newRow("error object mid-stream")
            << true << FakeAnswer::event({{"error", "overloaded"}});
    }

    // By the time the provider fails, a 200 and some text have gone out, so the status can no
    // longer tell of it. The client must learn it from the broken end, and from the error event
    // where there is one.
    void aBrokenProviderStreamBreaksTheAnswer()
    {
        QFETCH(bool, errorObjectMidStream);
        QFETCH(std::string, after);
        FakeUpstream upstream;
        FakeAnswer answer;
        // Neither a finish_reason nor "[DONE]" follows, so nothing here could make the answer
        // count as complete.
        answer.writes = {FakeAnswer::roleChunk(), FakeAnswer::contentChunk("partial")};
        if (errorObjectMidStream)
            answer.writes.push_back(FakeAnswer::event({{"error", {{"message", "overloaded"}}}}));
        else
            answer.dropAtEnd = true;
        upstream.setAnswer(answer);
        RunningServer server(optionsFor(upstream));
        const Reply reply = post(server.port(), question().dump());
        QCOMPARE(reply.status, 200);
        QVERIFY(!reply.complete);
        QCOMPARE(reply.body, FakeAnswer::roleChunk() + FakeAnswer::contentChunk("partial") + after);
    }

    void aReaderLeavingMidAnswerEndsTheProviderRequest()
    {
        FakeUpstream upstream;
        FakeAnswer answer = FakeAnswer::streamOf(std::vector<std::string>(200, "word "));
        // 200 words at 20 ms each take about 4 s, twice the 2 s allowed below. A response finished
        // within that time was therefore stopped early and did not just run to its end.
        answer.delayBetweenWrites = 20ms;
        upstream.setAnswer(answer);
        RunningServer server(optionsFor(upstream));
        {
            LoopbackHttpClient client(server.port());
            // Calls send() directly because the receiver in post() accepts every piece. Returning
            // false stops the transfer, and the end of the block destroys the client.
            client.send({"POST", "/v1/ai/chat", {}, question().dump()}, [](std::string_view) {
                return false; // leave at the first piece
            });
        }
        // The server notices the departure some time after it happens, so the count is polled
        // until it reaches 1 or the time is up.
        QTRY_COMPARE_WITH_TIMEOUT(upstream.finishedResponses(), 1, 2000);
        // The abandoned request must leave the server able to reach the provider again.
        upstream.setAnswer(FakeAnswer::streamOf({"again"}));
        QCOMPARE(post(server.port(), question().dump()).status, 200);
    }

    void offLoopbackTheChatNeedsTheToken_data()
    {
        QTest::addColumn<QByteArray>("token");         // configured on the server
        QTest::addColumn<QByteArray>("authorization"); // sent by the client
        QTest::addColumn<int>("status");
        // With no token configured there is nothing a client could send to be let in, hence 403
        // and not the 401 that invites another try.
        QTest::newRow("no token configured") << QByteArray() << QByteArray() << 403;
        QTest::newRow("missing") << QByteArray("s3cret") << QByteArray() << 401;
        // The wrong token is the right one without its last letter, so comparing only a prefix
        // would let it pass.
        QTest::newRow("wrong") << QByteArray("s3cret") << QByteArray("Bearer s3cre") << 401;
        QTest::newRow("not bearer") << QByteArray("s3cret") << QByteArray("Basic s3cret") << 401;
        QTest::newRow("right") << QByteArray("s3cret") << QByteArray("Bearer s3cret") << 200;
    }

    void offLoopbackTheChatNeedsTheToken()
    {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"ok"}));
        ServerOptions options = optionsFor(upstream);
        // Listens on all interfaces while the client still connects over loopback. So it is the
        // listening address, not where the caller sits, that makes the token necessary.
        options.listenAddress = "0.0.0.0";
        options.token = token.toStdString();
        RunningServer server(options);
        LoopbackHttpClient::Headers headers;
        // For an empty cell no header is sent at all, which differs from sending an empty one.
        if (!authorization.isEmpty()) headers.emplace_back("Authorization", authorization.toStdString());
        const Reply reply = post(server.port(), question().dump(), headers);
        QCOMPARE(reply.status, status);
        // A refused question must not reach the provider, where it would be asked under the
        // server's key.
        QCOMPARE(upstream.received().size(), std::size_t(status == 200 ? 1 : 0));
        if (status != 200) QVERIFY(errorOf(reply).find("token") != std::string::npos);
    }

    void providersSayWhatIsConfiguredNeverTheKeys_data()
    {
        QTest::addColumn<QByteArray>("groqKey");
        QTest::addColumn<QByteArray>("upstream");
        QTest::addColumn<QByteArray>("geminiKey");
        QTest::addColumn<QByteArray>("fallback");
        QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("groq") << QByteArray("gsk_secret") << QByteArray() << QByteArray()
                              << QByteArray("groq");
        // An explicit upstream wins over the Groq key as the default. No question is asked in this
        // test, so nothing has to listen at that address.
        QTest::newRow("upstream over groq") << QByteArray("gsk_secret")
                                            << QByteArray("http://127.0.0.1:9/v1")
                                            << QByteArray("gem_secret") << QByteArray("upstream");
        // A Gemini key alone gives no default provider, since Gemini is used only for models that
        // name it.
        QTest::newRow("gemini only") << QByteArray() << QByteArray() << QByteArray("gem_secret")
                                     << QByteArray();
    }

    void providersSayWhatIsConfiguredNeverTheKeys()
    {
        QFETCH(QByteArray, groqKey);
        QFETCH(QByteArray, upstream);
        QFETCH(QByteArray, geminiKey);
        QFETCH(QByteArray, fallback);
        ServerOptions options = RunningServer::loopbackOptions();
        options.groqKey = groqKey.toStdString();
        options.upstreamUrl = upstream.toStdString();
        options.geminiKey = geminiKey.toStdString();
        options.token = "s3cret";
        RunningServer server(options);
        LoopbackHttpClient client(server.port());
        // Once a token is set it is asked for on loopback as well.
        QCOMPARE(client.get("/v1/ai/providers")->status, 401);
        const auto result = client.get("/v1/ai/providers", {{"Authorization", "Bearer s3cret"}});
        QCOMPARE(result->status, 200);
        // Both provider keys contain the word "secret", so one search covers them. The token is
        // spelled "s3cret" and would not match.
        QVERIFY(result->body.find("secret") == std::string::npos);
        const json body = json::parse(result->body);
        QCOMPARE(body["default"].get<std::string>(), fallback.toStdString());
        QCOMPARE(body["gemini"].get<bool>(), !geminiKey.isEmpty());
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file is included
// below because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestChatEndpoint)
#include "test_chat_endpoint.moc"
