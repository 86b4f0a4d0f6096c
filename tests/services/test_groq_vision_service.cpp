/*
 * Checks what a question about a snipped image sends upstream and what it leaves behind in the app
 * state. Each test prepares an answer on a fake upstream, builds a desktop on that upstream's
 * address and calls analyzeImage, then lets the event loop run until the returned future has
 * finished. What was sent is read back from the bodies the upstream received, and what was kept
 * from the state the services share. The answer has to be in place before the call that is to
 * receive it.
 */
#include "DesktopUnderTest.h"
#include "FakeUpstream.h"
#include "services/GroqVisionService.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;
using nlohmann::json;

namespace {

const QString kJpegBase64 = u"/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAP8="_s;
const QString kDefaultQuestion =
    u"Analyze this question/code snippet and provide a clear, concise answer."_s;

// The pixels of a new QImage are uninitialised, hence the fill. QBuffer writes straight into its
// own byte array, so the data is complete without closing the buffer.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

} // namespace

class TestGroqVisionService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void question_data()
    {
        // The marker is needed because an empty prompt is a case of its own: "-" becomes nullopt,
        // while the empty row passes an optional that holds an empty string. Both must end in the
        // default question.
        QTest::addColumn<QString>("prompt"); // "-" for none
        QTest::addColumn<QString>("question");
        QTest::newRow("none") << u"-"_s << kDefaultQuestion;
        QTest::newRow("empty") << QString() << kDefaultQuestion;
        QTest::newRow("only white space") << u" \n\t "_s << kDefaultQuestion;
        // White space matters only for deciding whether a prompt is blank; one with content keeps
        // its outer spaces.
        QTest::newRow("given, sent untrimmed") << u" What is 2+2? "_s << u" What is 2+2? "_s;
    }

    void question()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, question);
        // Pins the length of the copy above, so an accidental edit of the expected text shows up
        // here first.
        QCOMPARE(kDefaultQuestion.size(), 71);
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"4"}));
        DesktopUnderTest desktop(upstream.origin());
        GroqVisionService vision(desktop.state, desktop.chat);
        const QFuture<void> future = vision.analyzeImage(
            kJpegBase64, prompt == u"-"_s ? std::nullopt : std::optional(prompt));
        QTRY_VERIFY(future.isFinished());

        const json body = upstream.received().at(0).body;
        // The question has to be the last message, whatever system text comes before it.
        QCOMPARE(body["messages"].back()["content"].get<std::string>(), question.toStdString());
        QCOMPARE(body["image_base64"].get<std::string>(), kJpegBase64.toStdString());
        // The history keeps the question as it was sent, the default included, together with its
        // image.
        QCOMPARE(desktop.state.messageHistory().first().content, question);
        QCOMPARE(desktop.state.messageHistory().first().imageBase64, std::optional(kJpegBase64));
    }

    void theAttachmentIsClearedAndOnlyTheSnipIsSent()
    {
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"ok"}));
        DesktopUnderTest desktop(upstream.origin());
        desktop.state.setAttachedImage(pngBytes());
        QVERIFY(desktop.state.hasAttachedImage());
        GroqVisionService vision(desktop.state, desktop.chat);
        const QFuture<void> future = vision.analyzeImage(kJpegBase64);
        // The event loop has not run since the call, so this holds only if analyzeImage drops the
        // attachment before it returns.
        QVERIFY(!desktop.state.hasAttachedImage());
        QTRY_VERIFY(future.isFinished());
        // One request in total, carrying the snip: the PNG attached earlier is sent neither on its
        // own nor in its place.
        QCOMPARE(upstream.received().size(), std::size_t(1));
        QCOMPARE(upstream.received().at(0).body["image_base64"].get<std::string>(),
                 kJpegBase64.toStdString());
    }

    void theModelIsReadOnce_data()
    {
        QTest::addColumn<QString>("given"); // empty: none given
        QTest::addColumn<QString>("sent");
        QTest::newRow("from the store") << QString() << u"model-a"_s;
        QTest::newRow("given") << u"gemini-x"_s << u"gemini-x"_s;
    }

    void theModelIsReadOnce()
    {
        QFETCH(QString, given);
        QFETCH(QString, sent);
        FakeUpstream upstream;
        FakeAnswer answer = FakeAnswer::streamOf({"ok"});
        // Holds the answer back for 100 ms, so the request is still open when the stored model
        // changes.
        answer.delayBeforeStatus = std::chrono::milliseconds(100);
        upstream.setAnswer(answer);
        DesktopUnderTest desktop(upstream.origin());
        desktop.state.setSelectedModel(u"model-a"_s);
        GroqVisionService vision(desktop.state, desktop.chat);
        const QFuture<void> future = vision.analyzeImage(
            kJpegBase64, std::nullopt, given.isEmpty() ? std::nullopt : std::optional(given));
        // Must come too late to matter: with none given, model-a is sent although the store now
        // says model-b, and a given gemini-x wins over both.
        desktop.state.setSelectedModel(u"model-b"_s);
        QTRY_VERIFY(future.isFinished());
        QCOMPARE(upstream.received().at(0).body["model"].get<std::string>(), sent.toStdString());
    }

    // A snip while an answer streams ends that answer first; the part received goes with
    // the history of the image question.
    void aStreamingAnswerEndsAndItsPartIsSent()
    {
        FakeUpstream upstream;
        FakeAnswer slow = FakeAnswer::streamOf({"Part one. ", "Part two. ", "Part three."});
        // The gap leaves time to start the image question after the first piece has arrived and
        // before the second is written.
        slow.delayBetweenWrites = std::chrono::milliseconds(300);
        upstream.setAnswer(slow);
        DesktopUnderTest desktop(upstream.origin());
        desktop.chat.askStreaming(u"Tell me slowly"_s, std::nullopt, u"model-a"_s, {}, {});
        QTRY_VERIFY(desktop.state.currentStreamingResponse().startsWith(u"Part one."_s));

        upstream.setAnswer(FakeAnswer::streamOf({"It is a cat."}));
        GroqVisionService vision(desktop.state, desktop.chat);
        const QFuture<void> future = vision.analyzeImage(kJpegBase64);
        QTRY_VERIFY(future.isFinished());

        QCOMPARE(upstream.received().size(), std::size_t(2));
        const json messages = upstream.received().at(1).body["messages"];
        QStringList sent;
        // System messages are skipped, so the comparison covers the conversation alone, one "role:
        // content" entry per message.
        for (const json &message : messages)
            if (message["role"] != "system")
                sent.append(QString::fromStdString(message["role"].get<std::string>() + ": " +
                                                   message["content"].get<std::string>()));
        QCOMPARE(sent, QStringList({u"user: Tell me slowly"_s, u"assistant: Part one. "_s,
                                    u"user: "_s + kDefaultQuestion}));
    }

    void aFailureIsPassedOn()
    {
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::providerError(401, "Invalid API Key"));
        FakeAnswer answer;
        answer.status = 401;
        answer.writes = {R"({"error": "Invalid API Key"})"};
        upstream.setAnswer(answer);
        DesktopUnderTest desktop(upstream.origin());
        GroqVisionService vision(desktop.state, desktop.chat);
        const QFuture<void> future = vision.analyzeImage(kJpegBase64);
        QTRY_VERIFY(future.isFinished());
        // The HTTP status becomes the error code and the text inside the JSON body its
        // description. The streaming response shows the same text with "Error: " in front.
        const auto error = DesktopUnderTest::errorOf(future);
        QVERIFY(error);
        QCOMPARE(error->code, 401);
        QCOMPARE(error->description, u"Invalid API Key"_s);
        QCOMPARE(desktop.state.currentStreamingResponse(), u"Error: Invalid API Key"_s);
    }
};

// A QCoreApplication is enough here, as QImage needs no GUI application. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestGroqVisionService)
#include "test_groq_vision_service.moc"
