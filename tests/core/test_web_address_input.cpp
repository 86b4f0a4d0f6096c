/*
 * Runs a table of typed texts through WebAddressInput::submitTarget and compares the result, which
 * is an address to open, a search for the text, or an empty string when there is nothing to do.
 */
#include "core/WebAddressInput.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What the browser's address field opens for what is typed.
class TestWebAddressInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void submitTarget_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("opens");
        const QString search = u"https://search.example/search?q="_s;

        QTest::newRow("dotted host with a path")
            << u"  github.com/qt/qtbase\n"_s << u"https://github.com/qt/qtbase"_s;
        QTest::newRow("upper-case scheme kept as typed")
            << u"HTTPS://Example.COM/Path"_s << u"HTTPS://Example.COM/Path"_s;
        QTest::newRow("http scheme kept") << u"http://example.org"_s << u"http://example.org"_s;
        // Without "://" the word is no scheme, so it is taken as a host name and gets https in
        // front.
        QTest::newRow("bare word http") << u"http"_s << u"https://http"_s;
        QTest::newRow("dotted IP and port is an address")
            << u"127.0.0.1:8080"_s << u"https://127.0.0.1:8080"_s;
        QTest::newRow("spaces searched as %20")
            << u"what is a monad"_s << search + u"what%20is%20a%20monad"_s;
        QTest::newRow("query characters allowed as they are")
            << u"c++ & rust?"_s << search + u"c++%20&%20rust?"_s;
        // The percent sign becomes %25, the hash %23 and the quotes %22. A bare hash would end the
        // query and turn the rest into a fragment.
        QTest::newRow("characters a query may not hold")
            << u"50% #1 \"x\""_s << search + u"50%25%20%231%20%22x%22"_s;
        QTest::newRow("non-ASCII as UTF-8") << u"größe"_s << search + u"gr%C3%B6%C3%9Fe"_s;
        QTest::newRow("local server opened") << u"localhost:3000"_s << u"http://localhost:3000/"_s;
        QTest::newRow("local server with a path")
            << u"devbox:8080/api/docs"_s << u"http://devbox:8080/api/docs"_s;
        QTest::newRow("word and colon without a port searched")
            << u"note:todo"_s << search + u"note:todo"_s;
        // QCOMPARE treats a null and an empty QString as equal, so either result passes.
        QTest::newRow("only spaces do nothing") << u"   \t "_s << QString();
        QTest::newRow("empty does nothing") << QString() << QString();
    }
    void submitTarget()
    {
        QFETCH(QString, typed);
        QFETCH(QString, opens);
        QCOMPARE(WebAddressInput::submitTarget(typed,
                                               WebAddressInput::searchAddress(u"search.example"_s)),
                 opens);
    }
};

QTEST_GUILESS_MAIN(TestWebAddressInput)
#include "test_web_address_input.moc"
