/*
 * Checks the rules by which messages are packed for the relay and read back from it: the envelope
 * around a message, the merging of waiting stream chunks, and the tests for record ids, links,
 * room codes and room keys. The functions work on values passed in and need no network. Functions
 * that may have no result return an optional, which the tests flatten with value_or so that a
 * table column can hold the "nothing" case too.
 */
#include "services/RelayProtocol.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Text that does not parse gives an empty object rather than an error, so a typing slip in a row
// shows up as a wrong envelope.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}
} // namespace

class TestRelayProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendEnvelope_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("chunk") << object(R"({"type":"stream_chunk","chunk":"ab"})")
                               << u"stream_chunk"_s << u"ab"_s;
        QTest::newRow("chat") << object(R"({"type":"live_chat","sender":"mac","text":"hi"})")
                              << u"live_chat"_s << u"hi"_s;
        // The envelope has one text field for two possible sources: chunk is taken first, then
        // text.
        QTest::newRow("chunk wins over text")
            << object(R"({"type":"x","chunk":"c","text":"t"})") << u"x"_s << u"c"_s;
        QTest::newRow("no type") << object(R"({"text":"t"})") << u"event"_s << u"t"_s;
        // A value of the wrong JSON type counts as absent and is not converted: type 5 gives
        // "event", and text 1 in the next row gives an empty text.
        QTest::newRow("type not a string") << object(R"({"type":5})") << u"event"_s << QString();
        QTest::newRow("text not a string")
            << object(R"({"type":"a","text":1})") << u"a"_s << QString();
        QTest::newRow("settings") << object(R"({"type":"update_settings","systemPrompt":"p"})")
                                  << u"update_settings"_s << QString();
    }
    void sendEnvelope()
    {
        QFETCH(QJsonObject, message);
        QFETCH(QString, type);
        QFETCH(QString, text);
        const QJsonObject envelope = RelayProtocol::sendEnvelope(u"MRW-1234"_s, message);
        // QJsonObject returns its keys sorted, so this list has to stay in alphabetical order. It
        // also proves that no further key is added.
        QCOMPARE(envelope.keys(),
                 (QStringList{u"payload"_s, u"room_code"_s, u"sender"_s, u"text"_s, u"type"_s}));
        QCOMPARE(envelope[u"room_code"_s].toString(), u"MRW-1234"_s);
        QCOMPARE(envelope[u"sender"_s].toString(), u"mac"_s);
        QCOMPARE(envelope[u"type"_s].toString(), type);
        QCOMPARE(envelope[u"text"_s].toString(), text);
        // The whole message travels along unchanged, so fields without a place in the envelope,
        // such as systemPrompt, still arrive.
        QCOMPARE(envelope[u"payload"_s].toObject(), message);
    }

    void streamChunksMergeWithinTheirRoomAndSize()
    {
        const auto chunk = [](const QString &room, const QString &text) {
            return RelayProtocol::sendEnvelope(
                room, {{u"type"_s, u"stream_chunk"_s}, {u"chunk"_s, text}});
        };
        QJsonObject queued = chunk(u"MRW-1"_s, u"Hel"_s);
        // "Hel" and "lo" make 5 characters, within the limit of 16. The joined text must land both
        // in the envelope and in its payload, or the two would disagree.
        QVERIFY(RelayProtocol::mergeStreamChunk(queued, chunk(u"MRW-1"_s, u"lo"_s), 16));
        QCOMPARE(queued[u"text"_s].toString(), u"Hello"_s);
        QCOMPARE(queued[u"payload"_s].toObject()[u"chunk"_s].toString(), u"Hello"_s);

        QVERIFY(!RelayProtocol::mergeStreamChunk(queued, chunk(u"MRW-2"_s, u"!"_s), 16));
        // The limit applies to the joined text: 5 waiting characters and 12 new ones make 17, one
        // too many.
        QVERIFY(!RelayProtocol::mergeStreamChunk(queued, chunk(u"MRW-1"_s, u"0123456789AB"_s), 16));
        const QJsonObject chat = RelayProtocol::sendEnvelope(
            u"MRW-1"_s, {{u"type"_s, u"live_chat"_s}, {u"text"_s, u"x"_s}});
        QVERIFY(!RelayProtocol::mergeStreamChunk(queued, chat, 16));
        // The other way round: a chunk must not be joined to a waiting chat line either.
        QJsonObject chatQueued = chat;
        QVERIFY(!RelayProtocol::mergeStreamChunk(chatQueued, chunk(u"MRW-1"_s, u"a"_s), 16));
        // A refused merge leaves the waiting envelope as it was.
        QCOMPARE(queued[u"text"_s].toString(), u"Hello"_s);
    }

    void recordId_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("expected"); // -1: not an id
        QTest::newRow("integer") << QJsonValue(9) << qint64(9);
        // JSON numbers are doubles, which hold whole numbers of this size exactly; 1e300 below is
        // far outside qint64.
        QTest::newRow("large") << QJsonValue(double(1LL << 52)) << qint64(1LL << 52);
        QTest::newRow("fraction") << QJsonValue(7.5) << qint64(-1);
        QTest::newRow("text") << QJsonValue(u"7"_s) << qint64(-1);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(-1);
        QTest::newRow("beyond exact") << QJsonValue(1e300) << qint64(-1);
    }
    void recordId()
    {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, expected);
        QCOMPARE(RelayProtocol::recordId(value).value_or(-1), expected);
    }

    void openableChatURL_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: opens nothing
        QTest::newRow("www with spaces") << u"  www.example.com \n"_s << u"www.example.com"_s;
        QTest::newRow("secure scheme in capitals")
            << u"HTTPS://Example.com/A"_s << u"HTTPS://Example.com/A"_s;
        QTest::newRow("plain scheme") << u"http://x.io"_s << u"http://x.io"_s;
        // The whole trimmed text has to be the link; one inside a sentence opens nothing.
        QTest::newRow("after other words") << u"see www.example.com"_s << QString();
        QTest::newRow("bare host") << u"example.com"_s << QString();
    }
    void openableChatURL()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(RelayProtocol::openableChatURL(text).value_or(QString()), expected);
    }

    void roomCodesAndKeys()
    {
        // The codes are random, so the range is tried on many of them.
        for (int i = 0; i < 200; ++i) {
            const QString code = RelayProtocol::makeRoomCode();
            QVERIFY(code.startsWith(u"MRW-"_s));
            // toInt gives 0 for anything but a number, so letters after the prefix fail the lower
            // bound.
            QVERIFY(code.mid(4).toInt() >= 1000 && code.mid(4).toInt() <= 9999);
            QCOMPARE(code.size(), 8);
        }
        const QString key = RelayProtocol::makeRoomKey();
        // At six bits a character, 42 characters would hold only 252 bits, so 43 are needed.
        QCOMPARE(key.size(), 43); // 256 bits
        QVERIFY(RelayProtocol::isWellFormedRoomKey(key));
        QVERIFY(key != RelayProtocol::makeRoomKey());
        QVERIFY(!RelayProtocol::isWellFormedRoomKey(u"short"_s));
        // At 26 characters this one is much longer than "short"; here it is the spaces that rule
        // it out.
        QVERIFY(!RelayProtocol::isWellFormedRoomKey(u"has space in it 0123456789"_s));
    }
};

QTEST_GUILESS_MAIN(TestRelayProtocol)
#include "test_relay_protocol.moc"
