/*
 * Checks the text rules of the live chat: which link is picked out of a line, what remains of a
 * typed reply when it is sent, and which sender name counts as the phone. These are plain calls on
 * strings, so no server or event loop is involved.
 */
#include "services/LiveChatText.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestLiveChatText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void firstLink_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("link");
        QTest::newRow(".io between words") << u"try socket.io today"_s << u"socket.io"_s;
        // Schemes match in any case, and the link comes back spelled as it was typed.
        QTest::newRow("secure scheme in capitals")
            << u"see HTTPS://Example.COM/Path"_s << u"HTTPS://Example.COM/Path"_s;
        QTest::newRow("www") << u"www.qt.io/docs"_s << u"www.qt.io/docs"_s;
        // A dot between digits does not make a link, while a bare host such as socket.io does.
        QTest::newRow("version number") << u"upgrade to 1.2 now"_s << QString();
        QTest::newRow("two links, the first") << u"a.org then b.com"_s << u"a.org"_s;
        QTest::newRow("across line breaks") << u"line one\nmit.edu\tend"_s << u"mit.edu"_s;
        QTest::newRow("plain words") << u"nothing to open here"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void firstLink()
    {
        QFETCH(QString, text);
        QFETCH(QString, link);
        QCOMPARE(LiveChatText::firstLink(text), link);
    }

    void sendableReply_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("sent"); // empty: nothing is sent
        QTest::newRow("spaces only") << u"   "_s << QString();
        QTest::newRow("line breaks only") << u" \n\t"_s << QString();
        QTest::newRow("word in spaces") << u"  hello  "_s << u"hello"_s;
        QTest::newRow("inner spaces kept") << u"\nhi there\n"_s << u"hi there"_s;
    }
    void sendableReply()
    {
        QFETCH(QString, input);
        QFETCH(QString, sent);
        // Nothing to send comes back as nullopt, which value_or turns into the table's empty
        // string.
        QCOMPARE(LiveChatText::sendableReply(input).value_or(QString()), sent);
    }

    void phoneLines()
    {
        QVERIFY(LiveChatText::isPhoneLine(u"mobile"_s));
        QVERIFY(!LiveChatText::isPhoneLine(u"mac"_s));
        // The comparison is case-sensitive.
        QVERIFY(!LiveChatText::isPhoneLine(u"Mobile"_s));
        QVERIFY(!LiveChatText::isPhoneLine(QString()));
    }
};

QTEST_GUILESS_MAIN(TestLiveChatText)
#include "test_live_chat_text.moc"
