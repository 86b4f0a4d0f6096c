// Questions with an image work whatever the model: merrow-server reads the text in the
// image (Tesseract) and sends it along, in place of the image to a model that takes none.
// Images are rendered by the test with ImageMagick.
#include "FakeUpstream.h"
#include "LoopbackHttpClient.h"
#include "RunningServer.h"
#include "chat/ImageText.h"

#include <QProcess>
#include <future>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace Qt::StringLiterals;

namespace {

// Later tests look for "sumOfSquares" in what the model receives, so that name must stay in this
// text.
const QString kCode = uR"(#include <vector>

int sumOfSquares(const std::vector<int> &values)
{
    int total = 0;
    for (int value : values)
        total += value * value;
    return total;
}

// What does this function return for {1, 2, 3}?)"_s;

const QString kQuestion = uR"(Question 4. A train leaves the station at 9:15 and
travels 240 km at an average speed of 80 km/h.
At what time does it arrive? Show your working.)"_s;

// Turns the reader's callback into a blocking call: get() waits until the callback has set the
// value. There is no time limit, so a callback that is never called would hang the test.
std::string readNow(ImageTextReader &reader, const QByteArray &image)
{
    std::promise<std::string> text;
    reader.read(image.toStdString(), [&text](std::string read) { text.set_value(std::move(read)); });
    return text.get_future().get();
}

// The two names stand for a model the server takes to accept images without being told, and one it
// does not.
const std::string kVisionModel = "meta-llama/llama-4-scout-17b-16e-instruct";
const std::string kTextModel = "openai/gpt-oss-20b";

// `text` drawn as ImageMagick draws it: a PNG of `size`.
QByteArray rendered(const QString &text, const QString &font, int points, const QString &size,
                    const QString &background, const QString &ink)
{
    // The arguments go to the program as a list without a shell, so line breaks, quotes and
    // brackets in the text need no escaping.
    QProcess convert;
    QStringList arguments{u"-size"_s, size, u"xc:"_s + background, u"-font"_s, font,
                          u"-pointsize"_s, QString::number(points), u"-fill"_s, ink};
    // Without text only the plain background is drawn, which gives the "picture without text"
    // cases.
    if (!text.isEmpty()) arguments << u"-annotate"_s << u"+40+60"_s << text;
    arguments << u"png:-"_s;
    convert.start(u"convert"_s, arguments);
    // Also false when the program cannot be started. The caller then gets an empty array.
    if (!convert.waitForFinished(20000) || convert.exitCode() != 0) return {};
    return convert.readAllStandardOutput();
}

// Makes each run of white space one space and trims the ends, so lost indentation or other line
// breaks do not count as reading errors.
QString collapsed(const QString &text)
{
    return text.simplified();
}

// Levenshtein distance over the source's length.
double characterErrorRate(const QString &read, const QString &source)
{
    const QString a = collapsed(read), b = collapsed(source);
    // Two rows of the table are enough. While row i is filled, previous[j] is the distance between
    // the first i - 1 characters read and the first j of the source.
    std::vector<int> previous(b.size() + 1), current(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) previous[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                                   previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // The finished row becomes `previous`, so after the loop the result is found there and not
        // in `current`.
        std::swap(previous, current);
    }
    // Reading "cot" for "cat" is one replacement in three characters, about 0.33. The source must
    // not be empty, as its length is the divisor.
    return double(previous[b.size()]) / double(b.size());
}

struct Reply {
    int status = 0;
    std::string body;
};

Reply ask(int port, const std::string &model, const QByteArray &image)
{
    const json body = {{"model", model},
                       {"messages", json::array({{{"role", "user"}, {"content", "Solve it"}}})},
                       {"image_base64", image.toBase64().toStdString()}};
    LoopbackHttpClient client(port);
    // Longer than in a plain chat test, because the server reads the picture's text before it
    // answers.
    client.setReadTimeout(std::chrono::seconds(30));
    const auto result = client.post("/v1/ai/chat", {}, body.dump());
    // A failed transfer gives status 0, which matches no expected status.
    return result ? Reply{result->status, result->body} : Reply{};
}

ServerOptions optionsFor(const FakeUpstream &upstream)
{
    ServerOptions options = RunningServer::loopbackOptions();
    options.upstreamUrl = upstream.baseUrl();
    return options;
}

} // namespace

class TestImageQuestions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textIsReadFromRenderedImages_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("font");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("background");
        QTest::addColumn<QString>("ink");
        QTest::newRow("code, mono 16, dark editor") << kCode << u"DejaVu-Sans-Mono"_s << 16 << u"#1e1e24"_s << u"#dcdcdc"_s;
        QTest::newRow("code, mono 22, light") << kCode << u"DejaVu-Sans-Mono"_s << 22 << u"white"_s << u"#202020"_s;
        QTest::newRow("question, serif 18") << kQuestion << u"DejaVu-Serif"_s << 18 << u"white"_s << u"black"_s;
        QTest::newRow("question, sans 26, dark") << kQuestion << u"DejaVu-Sans"_s << 26 << u"#102030"_s << u"white"_s;
    }
    // Goes straight to the reader, without a server, so a failure here points at the text
    // recognition and not at the chat endpoint.
    void textIsReadFromRenderedImages()
    {
        QFETCH(QString, text);
        QFETCH(QString, font);
        QFETCH(int, points);
        QFETCH(QString, background);
        QFETCH(QString, ink);
        const QByteArray png = rendered(text, font, points, u"1280x720"_s, background, ink);
        QVERIFY(!png.isEmpty());
        ImageTextReader reader;
        const QString read = QString::fromStdString(readNow(reader, png));
        const double rate = characterErrorRate(read, text);
        // Fewer than 3 wrong characters per 100 are allowed; the message shows the rate and the
        // text as it was read.
        QVERIFY2(rate < 0.03, qPrintable(u"CER %1 for:\n%2"_s.arg(rate).arg(read)));
    }

    void noTextAndNoPictureReadAsEmpty()
    {
        ImageTextReader reader;
        // A plain picture and bytes that are no picture both give an empty string, so a caller
        // cannot tell the two apart.
        QCOMPARE(readNow(reader, rendered({}, u"DejaVu-Sans"_s, 12, u"640x360"_s, u"#336699"_s, u"white"_s)), std::string());
        QCOMPARE(readNow(reader, "not an image"), std::string());
    }

    // The text model gets the question with the text and no image part; the vision model
    // gets both; an image without text goes alone, with a note.
    void whatTheModelReceives_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<bool>("withText");
        QTest::addColumn<bool>("imagePart");
        QTest::addColumn<QString>("inQuestion");
        QTest::newRow("text model") << QByteArray::fromStdString(kTextModel) << true << false << u"sumOfSquares"_s;
        QTest::newRow("vision model") << QByteArray::fromStdString(kVisionModel) << true << true << u"sumOfSquares"_s;
        QTest::newRow("vision model, no text") << QByteArray::fromStdString(kVisionModel) << false << true << u"(No text could be read from the attached image.)"_s;
        QTest::newRow("text model, no text") << QByteArray::fromStdString(kTextModel) << false << false << u"no text could be read from it"_s;
        // This model counts as taking images only because the test lists it in visionModels.
        QTest::newRow("named by --vision-models") << QByteArray("local/llava") << true << true << u"sumOfSquares"_s;
    }
    void whatTheModelReceives()
    {
        QFETCH(QByteArray, model);
        QFETCH(bool, withText);
        QFETCH(bool, imagePart);
        QFETCH(QString, inQuestion);
        FakeUpstream upstream;
        upstream.setAnswer(FakeAnswer::streamOf({"14"}));
        ServerOptions options = optionsFor(upstream);
        options.visionModels = {"local/llava"};
        RunningServer server(options);
        // Without text the picture is blank, but it is still a valid PNG.
        const QByteArray image = rendered(withText ? kCode : QString(), u"DejaVu-Sans-Mono"_s, 20, u"1280x720"_s, u"white"_s, u"black"_s);
        QCOMPARE(ask(server.port(), model.toStdString(), image).status, 200);

        const json question = upstream.received().at(0).body["messages"].back();
        std::string text;
        bool sawImage = false;
        // The content is a plain string when no image goes along and an array of parts when one
        // does, so both forms are brought down to one text and one flag.
        if (question["content"].is_string()) {
            text = question["content"];
        } else {
            for (const json &part : question["content"]) {
                if (part["type"] == "text") text = part["text"];
                if (part["type"] == "image_url") sawImage = true;
            }
        }
        QCOMPARE(sawImage, imagePart);
        // The user's own words must come first, with the text from the image or the note after
        // them.
        QVERIFY2(QString::fromStdString(text).startsWith(u"Solve it"_s), text.c_str());
        QVERIFY2(QString::fromStdString(text).contains(inQuestion), text.c_str());
    }

    // A provider that refuses the image for a model thought to take images: the question
    // goes again with the image's text instead.
    void anImageRefusalIsAskedAgainWithText()
    {
        FakeUpstream upstream;
        // The fake gives this refusal to each request, so the second attempt fails too. That is
        // why the reply of ask() is not checked and the recorded requests are.
        upstream.setAnswer(FakeAnswer::providerError(400, "This model does not support image input"));
        ServerOptions options = optionsFor(upstream);
        options.visionModels = {"local/blind"};
        RunningServer server(options);
        const QByteArray image = rendered(kCode, u"DejaVu-Sans-Mono"_s, 20, u"1280x720"_s, u"white"_s, u"black"_s);
        ask(server.port(), "local/blind", image);
        // Once with the image and once with its text; a third would mean that the refusal of the
        // text version was retried as well.
        QCOMPARE(upstream.received().size(), std::size_t(2));
        const json again = upstream.received().at(1).body["messages"].back()["content"];
        // A plain string shows that the image part is gone from the second attempt.
        QVERIFY(again.is_string());
        QVERIFY(QString::fromStdString(again.get<std::string>()).contains(u"sumOfSquares"_s));
    }
};

QTEST_GUILESS_MAIN(TestImageQuestions)
#include "test_image_questions.moc"
