/*
 * Follows a question from the desktop's GroqService to a fake model provider and checks what comes
 * back to the conversation, the screen text and the relay. The usual chain is FakeUpstream,
 * RunningServer in front of it, and DesktopUnderTest talking to that server; tests about the
 * desktop's own request or reading leave the server out and connect to upstream.origin(). The
 * answer to give is set before asking, and the future returned by ask() finishes while the event
 * loop runs, so tests wait with finishes() before they look. The chain is built from the provider
 * outwards and thus torn down from the desktop inwards.
 */
#include "DesktopUnderTest.h"
#include "FakeUpstream.h"
#include "RawUpstream.h"
#include "RunningServer.h"

#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

const QString kModel = u"openai/gpt-oss-20b"_s;
const QString kJpegBase64 = u"/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAP8="_s;

// Points the server at the fake provider through baseUrl(). Tests that skip the server use
// origin() instead, because there the desktop adds the /v1/ai/chat path itself.
ServerOptions optionsFor(const FakeUpstream &upstream)
{
    ServerOptions options = RunningServer::loopbackOptions();
    options.upstreamUrl = upstream.baseUrl();
    return options;
}

// Fixes the model and the system prompt, both of which the request test expects word for word. The
// history is passed explicitly and is empty by default, whatever the store holds.
QFuture<void> ask(DesktopUnderTest &desktop, const QString &prompt,
                  const std::optional<QString> &image = std::nullopt,
                  const QList<ChatMessage> &history = {})
{
    return desktop.chat.askStreaming(prompt, image, kModel, u"Be brief."_s, history);
}

// Runs the event loop while waiting, since replies are delivered through it. A cancelled or failed
// future can be finished too, so callers check the error separately.
bool finishes(const QFuture<void> &future, int timeoutMs = 5000)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, timeoutMs);
}

// Gives "w1 ", "w2 " and so on, each with its trailing space. A hundred of them at 20 ms apiece
// take about two seconds, long enough to interrupt the answer midway.
std::vector<std::string> manyWords(int count)
{
    std::vector<std::string> words;
    for (int i = 1; i <= count; ++i)
        words.push_back("w" + std::to_string(i) + ' ');
    return words;
}

} // namespace

class TestGroqService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answerStreamsThroughTheServerIntoTheConversation()
    {
        FakeUpstream upstream;
        FakeAnswer answer = FakeAnswer::streamOf({"Hel", "lo"});
        // The keep-alive goes in after the first two writes and must leave no trace: two chunks
        // reach the relay and the text is still "Hello".
        answer.writes.insert(answer.writes.begin() + 2, FakeAnswer::keepAlive());
        upstream.setAnswer(answer);
        RunningServer server(optionsFor(upstream));
        DesktopUnderTest desktop(server.baseUrl());
        desktop.state.setSelectedTab(HUDTab::StealthWeb);

        const QFuture<void> future = ask(desktop, u"Hi"_s);
        // Checked before the event loop runs again, so ask() itself must mark the state as
        // streaming and switch the tab.
        QVERIFY(desktop.state.isStreaming());
        QCOMPARE(desktop.state.selectedTab(), HUDTab::AiAssistant);
        QVERIFY(finishes(future));
        QVERIFY(!DesktopUnderTest::errorOf(future));
        QVERIFY(!future.isCanceled());
        QCOMPARE(desktop.conversation(), (QStringList{u"user: Hi"_s, u"assistant: Hello"_s}));
        // The relay sees each piece on its own, framed by a start and an end, and not the joined
        // answer.
        QCOMPARE(desktop.relay.types(), (QStringList{u"stream_start"_s, u"stream_chunk"_s,
                                                     u"stream_chunk"_s, u"stream_end"_s}));
        QCOMPARE(desktop.relay.sent[1].value("chunk"_L1).toString(), u"Hel"_s);
        QCOMPARE(desktop.relay.sent[2].value("chunk"_L1).toString(), u"lo"_s);
        QVERIFY(!desktop.state.isStreaming());
        // The streaming text is emptied at the end because the answer now stands in the history;
        // otherwise it would be there twice.
        QCOMPARE(desktop.state.currentStreamingResponse(), QString());
    }

    void requestCarriesSystemPromptRecentHistoryAndQuestion()
    {
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"ok"}));
        DesktopUnderTest desktop(upstream.origin());
        QList<ChatMessage> history;
        // Odd numbers are the user's and even ones the assistant's. The last message also carries
        // an image, which must not be sent along with the history.
        for (int i = 1; i <= 25; ++i)
            history.append(ChatMessage(i % 2 ? u"user"_s : u"assistant"_s, u"m%1"_s.arg(i),
                                       i == 25 ? std::optional(kJpegBase64) : std::nullopt));
        QVERIFY(finishes(ask(desktop, u"Next?"_s, std::nullopt, history)));

        const json body = upstream.received().at(0).body;
        QCOMPARE(upstream.received().at(0).path, "/v1/ai/chat");
        json expectedMessages = json::array({{{"role", "system"}, {"content", "Be brief."}}});
        // Of the 25 messages the latest 20 go out, m6 to m25. With the system prompt in front and
        // the question behind, that makes 22.
        for (int i = 6; i <= 25; ++i)
            expectedMessages.push_back(
                {{"role", i % 2 ? "user" : "assistant"}, {"content", "m" + std::to_string(i)}});
        expectedMessages.push_back({{"role", "user"}, {"content", "Next?"}});
        QCOMPARE(body["messages"].size(), std::size_t(22));
        const json expected = {{"model", kModel.toStdString()},
                               {"messages", expectedMessages},
                               {"temperature", 0.6},
                               {"max_tokens", 2048},
                               {"app_version", "1.0.0"}};
        // The whole body is compared, so an extra field, such as an image from the history, fails
        // as surely as an absent one. The body is printed on failure.
        QVERIFY2(body == expected, body.dump().c_str());
    }

    void imageTravelsOnlyWhenGiven_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("image"); // "-" for none
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("imageSent");
        // An image without a prompt gets a standard question, which is both sent and recorded in
        // the history.
        QTest::newRow("empty prompt with image")
            << QString() << kJpegBase64 << u"Analyze this screenshot"_s << true;
        QTest::newRow("empty image text") << u"Hi"_s << QString() << u"Hi"_s << false;
        QTest::newRow("no image") << u"Hi"_s << u"-"_s << u"Hi"_s << false;
    }

    void imageTravelsOnlyWhenGiven()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, image);
        QFETCH(QString, question);
        QFETCH(bool, imageSent);
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"ok"}));
        DesktopUnderTest desktop(upstream.origin());
        // An empty string and no image at all are different inputs, which is why the table needs a
        // separate mark for none.
        const auto given = image == u"-"_s ? std::nullopt : std::optional(image);
        QVERIFY(finishes(ask(desktop, prompt, given)));

        const json body = upstream.received().at(0).body;
        QCOMPARE(body["messages"].back()["content"].get<std::string>(), question.toStdString());
        QCOMPARE(body.contains("image_base64"), imageSent);
        if (imageSent) QCOMPARE(body["image_base64"].get<std::string>(), image.toStdString());
        const ChatMessage &recorded = desktop.state.messageHistory().first();
        QCOMPARE(recorded.content, question);
        // The history keeps the image as given: for the empty text it holds an empty string and
        // not nullopt, although no image field was sent.
        QCOMPARE(recorded.imageBase64, given);
    }

    void imageArrivesUpstreamAsAnImagePart()
    {
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"A cat."}));
        RunningServer server(optionsFor(upstream));
        DesktopUnderTest desktop(server.baseUrl());
        // A model that takes images; the few bytes of this JPEG hold no readable text.
        QVERIFY(finishes(desktop.chat.askStreaming(u"What is this?"_s, kJpegBase64,
                                                   u"meta-llama/llama-4-scout-17b-16e-instruct"_s,
                                                   u"Be brief."_s, {})));

        const json question = upstream.received().at(0).body["messages"].back();
        // The server turns the desktop's image_base64 field into a message with two parts. The
        // question comes first, extended by a note that no text could be read, followed by the
        // image as a data URL.
        const json expected = {
            {"role", "user"},
            {"content",
             json::array({{{"type", "text"},
                           {"text", "What is this?\n\n(No text could be read from the attached image.)"}},
                          {{"type", "image_url"},
                           {"image_url",
                            {{"url", "data:image/jpeg;base64," + kJpegBase64.toStdString()}}}}})}};
        QVERIFY2(question == expected, question.dump().c_str());
        QCOMPARE(desktop.conversation().last(), u"assistant: A cat."_s);
    }

    void streamLinesBecomePieces_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QStringList>("conversation");
        // Wraps a delta as one stream event and converts it to QByteArray, the type of the table
        // column.
        const auto chunk = [](const json &delta) {
            return QByteArray::fromStdString(FakeAnswer::deltaChunk(delta));
        };
        const QByteArray done = QByteArray::fromStdString(FakeAnswer::done());
        QTest::newRow("reasoning when content is empty")
            << QList<QByteArray>{chunk({{"content", ""}, {"reasoning_content", "think"}}), done}
            << QStringList{u"user: Q"_s, u"assistant: think"_s};
        QTest::newRow("content over reasoning")
            << QList<QByteArray>{chunk({{"content", "say"}, {"reasoning_content", "think"}}), done}
            << QStringList{u"user: Q"_s, u"assistant: say"_s};
        // This stream has no valid end marker at all: the one without the space is skipped, "b"
        // still counts, and the regular end of the response completes the answer without an error.
        QTest::newRow("end marker without the space is read past")
            << QList<QByteArray>{chunk({{"content", "a"}}), "data:[DONE]\n\n",
                                 chunk({{"content", "b"}})}
            << QStringList{u"user: Q"_s, u"assistant: ab"_s};
        // No piece came through, so no assistant message is recorded, not even an empty one. It is
        // not an error either.
        QTest::newRow("only malformed lines")
            << QList<QByteArray>{"data: {\"choices\": [\n\n", "data: [1]\n\n", done}
            << QStringList{u"user: Q"_s};
        QTest::newRow("nothing after the end marker counts")
            << QList<QByteArray>{chunk({{"content", "a"}}), done, chunk({{"content", "late"}})}
            << QStringList{u"user: Q"_s, u"assistant: a"_s};
    }

    void streamLinesBecomePieces()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, conversation);
        FakeUpstream upstream;
        FakeAnswer answer;
        for (const QByteArray &write : std::as_const(writes))
            answer.writes.push_back(write.toStdString());
        upstream.setAnswer(answer);
        RunningServer server(optionsFor(upstream));
        DesktopUnderTest desktop(server.baseUrl());
        const QFuture<void> future = ask(desktop, u"Q"_s);
        QVERIFY(finishes(future));
        // None of these streams may count as a failure, including the malformed one.
        QVERIFY(!DesktopUnderTest::errorOf(future));
        QCOMPARE(desktop.conversation(), conversation);
        QCOMPARE(desktop.state.currentStreamingResponse(), QString());
    }

    void providerErrorsReachTheScreen_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 401 << u"Invalid API Key"_s;
        QTest::newRow("429") << 429 << u"Rate limit reached for model `openai/gpt-oss-20b`"_s;
    }

    void providerErrorsReachTheScreen()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::providerError(status, message.toStdString()));
        RunningServer server(optionsFor(upstream));
        DesktopUnderTest desktop(server.baseUrl());
        const QFuture<void> future = ask(desktop, u"Hi"_s);
        QVERIFY(finishes(future));
        const auto error = DesktopUnderTest::errorOf(future);
        QVERIFY(error);
        QCOMPARE(error->domain, u"MerrowAI"_s);
        // The provider's own HTTP status comes through the server unchanged and becomes the error
        // code.
        QCOMPARE(error->code, status);
        QCOMPARE(error->description, message);
        // After a failure the streaming text stays and shows the error, while the history keeps
        // just the question. An error text stored as an answer would be sent to the model with the
        // next question.
        QCOMPARE(desktop.state.currentStreamingResponse(), u"Error: "_s + message);
        QCOMPARE(desktop.conversation(), QStringList{u"user: Hi"_s});
        QVERIFY(!desktop.state.isStreaming());
    }

    void plainTextErrorLinesAreJoined()
    {
        FakeUpstream upstream; // read directly: the desktop's own reading of the body
        FakeAnswer answer;
        answer.status = 500;
        answer.writes = {"Internal\nServer Error\n"};
        upstream.setAnswer(answer);
        DesktopUnderTest desktop(upstream.origin());
        const QFuture<void> future = ask(desktop, u"Hi"_s);
        QVERIFY(finishes(future));
        QCOMPARE(DesktopUnderTest::errorOf(future)->code, 500);
        // The line breaks are dropped without a space in their place, as chatErrorMessage() does.
        QCOMPARE(desktop.state.currentStreamingResponse(), u"Error: InternalServer Error"_s);
    }

    void aDroppedConnectionKeepsTheReceivedPart_data()
    {
        QTest::addColumn<bool>("framedByTheClose");
        QTest::newRow("chunked, dropped") << false;
        QTest::newRow("framed by the close, cut") << true;
    }

    void aDroppedConnectionKeepsTheReceivedPart()
    {
        QFETCH(bool, framedByTheClose);
        FakeUpstream upstream;
        FakeAnswer answer;
        answer.writes = {FakeAnswer::roleChunk(), FakeAnswer::contentChunk("Partial "),
                         FakeAnswer::contentChunk("answer")};
        // The connection ends without the regular end of the response and without an end marker.
        answer.dropAtEnd = true;
        upstream.setAnswer(answer);
        // Sends the same three writes in a response whose only end is the closing of the
        // connection. HTTP alone cannot tell here whether the answer was complete, so the absent
        // end marker has to reveal the cut.
        RawUpstream byClose(RawUpstream::closeFramed("Content-Type: text/event-stream\r\n",
                                                     answer.writes[0] + answer.writes[1] +
                                                         answer.writes[2]));
        ServerOptions options = optionsFor(upstream);
        if (framedByTheClose) options.upstreamUrl = byClose.baseUrl();
        RunningServer server(options);
        DesktopUnderTest desktop(server.baseUrl());
        const QFuture<void> future = ask(desktop, u"Hi"_s);
        QVERIFY(finishes(future));
        const auto error = DesktopUnderTest::errorOf(future);
        QVERIFY(error);
        // Both ways of breaking off must look the same to the desktop: a closed connection, with
        // "Partial " and "answer" kept as one message.
        QCOMPARE(error->code, int(QNetworkReply::RemoteHostClosedError));
        QCOMPARE(desktop.conversation(),
                 (QStringList{u"user: Hi"_s, u"assistant: Partial answer"_s}));
        QCOMPARE(desktop.state.currentStreamingResponse(),
                 u"Error: The network connection was lost."_s);
    }

    void aProviderErrorMidAnswerReachesTheScreen()
    {
        FakeUpstream upstream;
        FakeAnswer answer;
        // The status line has gone out by the time the provider fails, so the error can only
        // travel as an event in the stream.
        answer.writes = {FakeAnswer::roleChunk(), FakeAnswer::contentChunk("Partial"),
                         FakeAnswer::event({{"error", {{"message", "Model overloaded"}}}})};
        upstream.setAnswer(answer);
        RunningServer server(optionsFor(upstream));
        DesktopUnderTest desktop(server.baseUrl());
        const QFuture<void> future = ask(desktop, u"Hi"_s);
        QVERIFY(finishes(future));
        QCOMPARE(DesktopUnderTest::errorOf(future)->description, u"Model overloaded"_s);
        // The text received before the error is kept as an answer, while the screen shows the
        // error.
        QCOMPARE(desktop.conversation(), (QStringList{u"user: Hi"_s, u"assistant: Partial"_s}));
        QCOMPARE(desktop.state.currentStreamingResponse(), u"Error: Model overloaded"_s);
    }

    // Else the desktop would only ever say that the request timed out.
    void theServerGivesUpOnASilentProviderFirst()
    {
        // Compares the two defaults without running a server, so raising the provider timeout
        // alone can make this fail.
        QVERIFY(ServerOptions().providerTimeout < GroqService::kRequestTimeout);
    }

    void aSilentBackendTimesOut_data()
    {
        QTest::addColumn<bool>("afterAPiece");
        QTest::newRow("before the status") << false;
        QTest::newRow("after a piece") << true;
    }

    void aSilentBackendTimesOut()
    {
        QFETCH(bool, afterAPiece);
        FakeUpstream upstream;
        FakeAnswer answer;
        if (afterAPiece) {
            answer.writes = {FakeAnswer::contentChunk("slow"), FakeAnswer::contentChunk("never")};
            // Five times the desktop's limit of 300 ms set below, so the pause outlasts it
            // clearly. In this row the pause follows "slow", in the other it precedes the status.
            answer.delayBetweenWrites = 1500ms;
        } else {
            answer = FakeAnswer::streamOf({"never"});
            answer.delayBeforeStatus = 1500ms;
        }
        upstream.setAnswer(answer);
        RunningServer server(optionsFor(upstream));
        DesktopUnderTest desktop(server.baseUrl());
        // Shortens the limit for this test; it has to be set before asking.
        desktop.chat.setRequestTimeout(300ms);
        const QFuture<void> future = ask(desktop, u"Hi"_s);
        // Allows 3 seconds for a limit of 0.3, so a busy machine does not fail the test.
        QVERIFY(finishes(future, 3000));
        QCOMPARE(DesktopUnderTest::errorOf(future)->code, int(QNetworkReply::TimeoutError));
        QCOMPARE(desktop.state.currentStreamingResponse(), u"Error: The request timed out."_s);
        // A timeout keeps what has arrived: "slow" is recorded as an answer, but with no piece
        // there is no assistant message.
        QCOMPARE(desktop.conversation(), afterAPiece
                                             ? (QStringList{u"user: Hi"_s, u"assistant: slow"_s})
                                             : QStringList{u"user: Hi"_s});
    }

    void withoutAProviderTheScreenSaysWhatToSet()
    {
        // These options name neither a key nor an upstream. The server still starts and answers
        // chat requests with a 503, whose message the desktop shows like a provider's error.
        RunningServer server(RunningServer::loopbackOptions());
        DesktopUnderTest desktop(server.baseUrl());
        const QFuture<void> future = ask(desktop, u"Hi"_s);
        QVERIFY(finishes(future));
        QCOMPARE(DesktopUnderTest::errorOf(future)->code, 503);
        QCOMPARE(desktop.state.currentStreamingResponse(),
                 u"Error: No model provider is configured: set --groq-key or GROQ_API_KEY, or "
                 "point --upstream (MERROW_UPSTREAM) at an OpenAI-compatible server"_s);
    }

    void offLoopbackTheTokenIsRequired_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("code"); // 0: the answer arrives
        QTest::newRow("no token") << QString() << 401;
        QTest::newRow("wrong token") << u"guess"_s << 401;
        QTest::newRow("right token") << u"s3cret"_s << 0;
    }

    void offLoopbackTheTokenIsRequired()
    {
        QFETCH(QString, token);
        QFETCH(int, code);
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"ok"}));
        ServerOptions options = optionsFor(upstream);
        options.listenAddress = "0.0.0.0";
        options.token = "s3cret";
        RunningServer server(options);
        DesktopUnderTest desktop("http://127.0.0.1:" + std::to_string(server.port()), token);
        const QFuture<void> future = ask(desktop, u"Hi"_s);
        QVERIFY(finishes(future));
        const auto error = DesktopUnderTest::errorOf(future);
        // No error is mapped to 0, so one column covers success and failure.
        QCOMPARE(error ? error->code : 0, code);
        QCOMPARE(desktop.conversation().last(), code ? u"user: Hi"_s : u"assistant: ok"_s);
        if (code)
            QCOMPARE(desktop.state.currentStreamingResponse(),
                     u"Error: Missing or wrong bearer token"_s);
    }

    void anUnusableAddressFailsAtOnceWithoutTouchingTheStore_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("empty") << QString();
        QTest::newRow("no scheme") << u"127.0.0.1:8787"_s;
        QTest::newRow("other scheme") << u"ftp://example.org"_s;
        QTest::newRow("garbage") << u"http://exa mple.org"_s;
    }

    // Contrast with anUnreachableBackendIsAnOrdinaryFailure(), where the address is well formed
    // and the question does stay in the history.
    void anUnusableAddressFailsAtOnceWithoutTouchingTheStore()
    {
        QFETCH(QString, base);
        DesktopUnderTest desktop(base.toStdString());
        const QFuture<void> future = ask(desktop, u"Hi"_s);
        // Checked without waiting: the address is judged inside the call, before a request is sent
        // or the state changes.
        QVERIFY(future.isFinished());
        const auto error = DesktopUnderTest::errorOf(future);
        // The code is 0 here although there is an error, so its presence has to be tested on its
        // own.
        QVERIFY(error);
        QCOMPARE(error->code, 0);
        QCOMPARE(error->description, u"Invalid server URL"_s);
        QVERIFY(desktop.state.messageHistory().isEmpty());
        QVERIFY(!desktop.state.isStreaming());
        QVERIFY(desktop.relay.sent.isEmpty());
    }

    void anUnreachableBackendIsAnOrdinaryFailure()
    {
        int freePort;
        {
            // Lives just for this block. Its port is free again afterwards, so a connection to it
            // is refused.
            FakeUpstream gone;
            // The last colon of the origin stands before the port; the first one belongs to
            // "http:".
            freePort = std::stoi(gone.origin().substr(gone.origin().rfind(':') + 1));
        }
        DesktopUnderTest desktop("http://127.0.0.1:" + std::to_string(freePort));
        const QFuture<void> future = ask(desktop, u"Hi"_s);
        QVERIFY(finishes(future));
        QCOMPARE(DesktopUnderTest::errorOf(future)->code,
                 int(QNetworkReply::ConnectionRefusedError));
        QCOMPARE(desktop.state.currentStreamingResponse(),
                 u"Error: Could not connect to the server."_s);
        // The question was recorded before the connection failed and stays there.
        QCOMPARE(desktop.conversation(), QStringList{u"user: Hi"_s});
    }

    void aNewQuestionEndsTheRunningAnswerFirst()
    {
        FakeUpstream upstream;
        FakeAnswer slow = FakeAnswer::streamOf(manyWords(100));
        slow.delayBetweenWrites = 20ms;
        upstream.setAnswer(slow);
        RunningServer server(optionsFor(upstream));
        DesktopUnderTest desktop(server.baseUrl());

        const QFuture<void> first = ask(desktop, u"first"_s);
        // Pieces "w1 " and "w2 " make 6 characters, so more than 6 means that at least three have
        // arrived.
        QTRY_VERIFY(desktop.state.currentStreamingResponse().size() > 6);
        // Applies to the next request; the first answer is still being sent.
        upstream.setAnswer(FakeAnswer::streamOf({"second ", "answer"}));
        // No event loop runs between this line and the next question, so no further piece can
        // arrive and the first answer must be recorded with exactly this text.
        const QString partial = desktop.state.currentStreamingResponse();
        desktop.chat.ask(u"second"_s); // as the prompt bar asks: history from the store
        // Already cancelled when ask() returns: the old answer is closed before the new one
        // begins, which keeps the two in order in the history.
        QVERIFY(first.isCanceled());
        const QStringList expected{u"user: first"_s, u"assistant: "_s + partial, u"user: second"_s,
                                   u"assistant: second answer"_s};
        QTRY_COMPARE(desktop.conversation(), expected);
        QTest::qWait(100); // a late piece of the first answer would land here
        QCOMPARE(desktop.conversation(), expected);
        // The ended answer is part of the history the second question carries.
        const json sent = upstream.received().at(1).body["messages"];
        // The system prompt, the first question, its partial answer at index 2 and the new
        // question.
        QCOMPARE(sent.size(), std::size_t(4));
        QCOMPARE(sent[2]["content"].get<std::string>(), partial.toStdString());
    }

    void cancelEndsTheAnswerLikeAFinish()
    {
        FakeUpstream upstream;
        FakeAnswer slow = FakeAnswer::streamOf(manyWords(100));
        slow.delayBetweenWrites = 20ms;
        upstream.setAnswer(slow);
        RunningServer server(optionsFor(upstream));
        DesktopUnderTest desktop(server.baseUrl());

        const QFuture<void> future = ask(desktop, u"Hi"_s);
        QTRY_VERIFY(!desktop.state.currentStreamingResponse().isEmpty());
        // Read directly before cancel(), with no event loop in between, so the recorded answer
        // must match it exactly.
        const QString partial = desktop.state.currentStreamingResponse();
        desktop.chat.cancel();
        // Cancelling takes effect within the call: the future, the streaming flag and the screen
        // text have all changed by the time it returns.
        QVERIFY(future.isCanceled());
        QVERIFY(!desktop.state.isStreaming());
        QCOMPARE(desktop.state.currentStreamingResponse(), QString());
        // Leaves time for about five more pieces at 20 ms each; none of them may reach the
        // conversation.
        QTest::qWait(100);
        QCOMPARE(desktop.conversation(), (QStringList{u"user: Hi"_s, u"assistant: "_s + partial}));
        QCOMPARE(desktop.relay.types().last(), u"stream_end"_s);
        QTRY_COMPARE(upstream.finishedResponses(), 1); // the server let go of the provider
        desktop.chat.cancel();                         // nothing runs: no effect
        // A second stream_end would tell the relay's listeners about the end of an answer that
        // never started.
        QCOMPARE(desktop.relay.types().count(u"stream_end"_s), 1);
    }

    void theRealServerProgramCarriesTheAnswer()
    {
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"From ", "the program"}));
        QTemporaryDir data;
        QProcess server;
        server.setProgram(QStringLiteral(MERROW_SERVER_EXECUTABLE));
        // With port 0 the server picks its own port, which is then read from its output. The
        // temporary data folder keeps the run away from real data.
        server.setArguments({u"--port"_s, u"0"_s, u"--data-dir"_s, data.path(), u"--upstream"_s,
                             QString::fromStdString(upstream.baseUrl())});
        server.start();
        QVERIFY(server.waitForStarted());
        QString baseURL;
        const QRegularExpression listening(u"Listening on (http://\\S+)"_s);
        // peek() leaves the output in the buffer, so each retry searches it from the start;
        // reading would consume it. The extra parentheses hold a comma expression that assigns
        // first and then tests.
        QTRY_VERIFY((baseURL = listening.match(QString::fromUtf8(server.peek(4096))).captured(1),
                     !baseURL.isEmpty()));

        DesktopUnderTest desktop(baseURL.toStdString());
        const QFuture<void> future = ask(desktop, u"Hi"_s);
        QVERIFY(finishes(future));
        QVERIFY(!DesktopUnderTest::errorOf(future));
        QCOMPARE(desktop.conversation().last(), u"assistant: From the program"_s);

        server.terminate();
        QVERIFY(server.waitForFinished(5000));
        // terminate() sends SIGTERM. A process killed by the signal would be reported as
        // CrashExit, so a normal exit with code 0 shows that the server handles the signal and
        // shuts down by itself.
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }
};

// Starts without a GUI application: the desktop parts used here get by with an event loop.
QTEST_GUILESS_MAIN(TestGroqService)
#include "test_groq_service.moc"
