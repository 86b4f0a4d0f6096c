/*
 * Checks how a streamed chat answer is cut into lines and what a line means, with no network
 * involved. Bytes pass through two stages: StreamLineReader joins network chunks into lines,
 * wherever the chunks happen to end, and readChatStreamLine turns one line into a kind and a piece
 * of text. chatErrorMessage is a separate path, for the body of a failed request. The chunk tests
 * share one stream and its expected lines, which have to change together; the others are tables
 * whose _data slot Qt Test runs before the slot of the same name.
 */
#include "services/ChatStreamReader.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Mixes three line ends in one stream: \n, \r\n and, after the usage event, a lone \r. The
// two-byte and three-byte UTF-8 characters give a cut the chance to fall inside a character.
const QByteArray kStream =
    "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}\n\n"
    ": keep-alive\r\n\r\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"Gr\xC3\xBC\xC3\x9F \xE2\x88\x91\"}}]}\r\n"
    "data: {\"choices\":[],\"usage\":{\"total_tokens\":3}}\r"
    "data: [DONE]\n";

// Blank lines stay as empty entries, so two of the seven are empty. A \r\n counts as one line end;
// reading it as two would add another empty entry after the keep-alive.
const QList<QByteArray> kStreamLines = {
    "data: {\"choices\":[{\"delta\":{\"role\":\"assistant\",\"content\":\"\"}}]}",
    "",
    ": keep-alive",
    "",
    "data: {\"choices\":[{\"delta\":{\"content\":\"Gr\xC3\xBC\xC3\x9F \xE2\x88\x91\"}}]}",
    "data: {\"choices\":[],\"usage\":{\"total_tokens\":3}}",
    "data: [DONE]",
};

// Feeds kStream in chunks that end at the given offsets, then one last chunk up to the end. The
// offsets must ascend and stay within 0 to kStream.size(), as sliced() requires: {3, 5} gives
// bytes 0 to 2, bytes 3 to 4 and the remainder.
QList<QByteArray> readInPieces(const QList<qsizetype> &cuts)
{
    StreamLineReader reader;
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (qsizetype cut : cuts) {
        lines += reader.feed(kStream.sliced(from, cut - from));
        from = cut;
    }
    lines += reader.feed(kStream.sliced(from));
    // Bytes the reader still holds are added as a line, so that they show up in the comparison
    // instead of vanishing.
    if (const QByteArray rest = reader.takeRest(); !rest.isEmpty()) lines.append(rest);
    return lines;
}

} // namespace

class TestChatStreamReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesSurviveEverySingleCut()
    {
        // Both bounds are cuts too: 0 feeds an empty chunk first and size() feeds one last, and
        // neither may produce a line.
        for (qsizetype cut = 0; cut <= kStream.size(); ++cut)
            QCOMPARE(readInPieces({cut}), kStreamLines);
    }

    void linesSurviveAwkwardCuts_data()
    {
        QTest::addColumn<QList<qsizetype>>("cuts");
        const qsizetype crlf = kStream.indexOf("\r\n");
        const qsizetype umlaut = kStream.indexOf("\xC3\xBC");
        const qsizetype sum = kStream.indexOf("\xE2\x88\x91");
        // The first chunk ends in \r, when the reader cannot know yet whether \n follows. The \n
        // that opens the next chunk must not count as a second line end.
        QTest::newRow("between \\r and \\n") << QList<qsizetype>{crlf + 1};
        // The bytes are C3 BC C3 9F, so offsets 1 and 3 each separate a lead byte from its
        // continuation byte. Decoding chunk by chunk would damage both characters; lines have to
        // be joined as bytes first.
        QTest::newRow("inside two-byte characters") << QList<qsizetype>{umlaut + 1, umlaut + 3};
        QTest::newRow("inside a three-byte character") << QList<qsizetype>{sum + 1, sum + 2};
        // Splits the first line into "dat", "a:", " " and the remainder.
        QTest::newRow("inside the prefix") << QList<qsizetype>{3, 5, 6};
        QTest::newRow("lone \\r at a cut") << QList<qsizetype>{kStream.indexOf("}\r") + 2};
        QList<qsizetype> everyByte;
        for (qsizetype i = 1; i < kStream.size(); ++i)
            everyByte.append(i);
        QTest::newRow("one byte at a time") << everyByte;
    }

    void linesSurviveAwkwardCuts()
    {
        QFETCH(QList<qsizetype>, cuts);
        QCOMPARE(readInPieces(cuts), kStreamLines);
    }

    void unterminatedLastLineIsKept()
    {
        StreamLineReader reader;
        // feed() returns finished lines only; "data: b" waits inside the reader because more of it
        // could still arrive. takeRest() hands it out once and leaves the reader empty.
        QCOMPARE(reader.feed("data: a\ndata: b"), QList<QByteArray>{"data: a"});
        QCOMPARE(reader.takeRest(), QByteArray("data: b"));
        QCOMPARE(reader.takeRest(), QByteArray());
    }

    void lineMeaning_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("piece");
        // The table column is an int, so the kinds are cast here and lineMeaning() casts the
        // result the same way.
        const int skip = int(ChatStreamLine::Kind::Skip);
        const int piece = int(ChatStreamLine::Kind::Piece);
        const int done = int(ChatStreamLine::Kind::Done);
        const int error = int(ChatStreamLine::Kind::Error);

        QTest::newRow("content") << QByteArray(R"(data: {"choices":[{"delta":{"content":"Hi"}}]})")
                                 << piece << u"Hi"_s;
        // Empty and null content both fall back to reasoning_content; non-empty content hides it.
        QTest::newRow("reasoning when content empty")
            << QByteArray(
                   R"(data: {"choices":[{"delta":{"content":"","reasoning_content":"think"}}]})")
            << piece << u"think"_s;
        QTest::newRow("reasoning when content null")
            << QByteArray(
                   R"(data: {"choices":[{"delta":{"content":null,"reasoning_content":"r"}}]})")
            << piece << u"r"_s;
        QTest::newRow("content wins over reasoning")
            << QByteArray(
                   R"(data: {"choices":[{"delta":{"content":"c","reasoning_content":"r"}}]})")
            << piece << u"c"_s;
        QTest::newRow("only the first choice counts")
            << QByteArray(R"(data: {"choices":[{"delta":{}},{"delta":{"content":"2nd"}}]})") << skip
            << QString();
        QTest::newRow("role only")
            << QByteArray(R"(data: {"choices":[{"delta":{"role":"assistant"}}]})") << skip
            << QString();
        QTest::newRow("usage only")
            << QByteArray(R"(data: {"choices":[],"usage":{}})") << skip << QString();
        QTest::newRow("choice not an object")
            << QByteArray(R"(data: {"choices":["x"]})") << skip << QString();
        QTest::newRow("content not a string")
            << QByteArray(R"(data: {"choices":[{"delta":{"content":5}}]})") << skip << QString();
        // White space around the line is dropped, but not inside the JSON string: the piece keeps
        // both spaces of " a ".
        QTest::newRow("surrounding white space")
            << QByteArray("  data: {\"choices\":[{\"delta\":{\"content\":\" a \"}}]}\t\r") << piece
            << u" a "_s;
        QTest::newRow("done") << QByteArray("data: [DONE]") << done << QString();
        QTest::newRow("done padded") << QByteArray(" data: [DONE] \r") << done << QString();
        // The space belongs to the prefix: without it neither the end marker nor an event is
        // recognised, and the line is skipped.
        QTest::newRow("done without the space") << QByteArray("data:[DONE]") << skip << QString();
        QTest::newRow("data without the space")
            << QByteArray(R"(data:{"choices":[{"delta":{"content":"x"}}]})") << skip << QString();
        QTest::newRow("error event")
            << QByteArray(R"(data: {"error":"Model overloaded"})") << error << u"Model overloaded"_s;
        // Within a stream the message is also found one level down, unlike in errorMessage_data(),
        // where a body with an error object comes back whole.
        QTest::newRow("error object")
            << QByteArray(R"(data: {"error":{"message":"Model overloaded"}})") << error
            << u"Model overloaded"_s;
        QTest::newRow("empty error") << QByteArray(R"(data: {"error":""})") << skip << QString();
        QTest::newRow("comment") << QByteArray(": keep-alive") << skip << QString();
        QTest::newRow("event name") << QByteArray("event: message") << skip << QString();
        QTest::newRow("malformed json") << QByteArray("data: {\"choices\":[") << skip << QString();
        QTest::newRow("json array") << QByteArray("data: [1,2]") << skip << QString();
        QTest::newRow("empty") << QByteArray("   ") << skip << QString();
    }

    void lineMeaning()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, kind);
        QFETCH(QString, piece);
        const ChatStreamLine meaning = readChatStreamLine(line);
        QCOMPARE(int(meaning.kind), kind);
        QCOMPARE(meaning.piece, piece);
    }

    void errorMessage_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("error string")
            << QByteArray(R"({"error": "Invalid API Key"})") << u"Invalid API Key"_s;
        QTest::newRow("pretty printed")
            << QByteArray("{\n  \"error\": \"Rate limited\"\n}\n") << u"Rate limited"_s;
        // Without a non-empty error string the body itself becomes the message, so the user still
        // sees something.
        QTest::newRow("empty error string")
            << QByteArray(R"({"error": ""})") << uR"({"error": ""})"_s;
        QTest::newRow("error object")
            << QByteArray(R"({"error": {"message": "m"}})") << uR"({"error": {"message": "m"}})"_s;
        // Line breaks are removed and nothing is put in their place, hence "InternalServer Error".
        QTest::newRow("two plain lines")
            << QByteArray("Internal\nServer Error\n") << u"InternalServer Error"_s;
        QTest::newRow("empty body") << QByteArray() << QString();
    }

    void errorMessage()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QCOMPARE(chatErrorMessage(body), message);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestChatStreamReader)
#include "test_chat_stream_reader.moc"
