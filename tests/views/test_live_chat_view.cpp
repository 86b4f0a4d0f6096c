/*
 * Loads the chat view in one window and drives it with mouse clicks and key presses, then checks
 * both the QML items and the shared AppState behind them. Phone messages are imitated by adding
 * lines straight to that state, while replies are typed into the field. The window and the state
 * live through the whole run, so the chat and the reply text are emptied before each test
 * function. Items are found by object name through the harness, except for bubbles, which are
 * asked for by row.
 */
#include "../support/ViewTestHarness.h"
#include "core/AppState.h"

#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

// A statically linked QML plugin has to be referenced like this, or the linker may drop it and the
// view's types would be unknown.
Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

class TestLiveChatView : public QObject {
    Q_OBJECT

private:
    ViewTestHarness m_harness;
    QQuickView *m_view = nullptr;
    AppState *m_state = nullptr;

    // The list creates its rows on demand, so a row that is not built yet gives null. Callers wait
    // with QTRY_VERIFY(bubble(n)) before they read inside a row.
    QQuickItem *bubble(int row) const
    {
        QQuickItem *item = nullptr;
        QMetaObject::invokeMethod(m_harness.find(u"chatList"_s), "itemAtIndex",
                                  Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        return item;
    }
    QQuickItem *inBubble(int row, const QString &name) const
    {
        QQuickItem *b = bubble(row);
        return b ? b->findChild<QQuickItem *>(name) : nullptr;
    }
    // Key events go to the item with active focus, hence the click and the wait before the first
    // key. Characters pass through toLatin1(), so the text has to stay within Latin-1.
    void typeIntoReply(const QString &text)
    {
        QQuickItem *field = m_harness.find(u"replyField"_s);
        m_harness.click(field);
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : text)
            QTest::keyClick(m_view, c.toLatin1());
    }
    // Joins each message as "sender:text", so one comparison covers count, order, sender and text.
    // A sent reply reads "mac:on my way".
    QStringList chat() const
    {
        QStringList lines;
        for (const auto &m : m_state->liveChatMessages())
            lines << m.sender + u':' + m.text;
        return lines;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_view = m_harness.show(u"LiveChatView"_s, {440, 420});
        QVERIFY(m_view);
        m_state = AppState::shared();
    }
    void init()
    {
        m_state->clearAllLocalOnly();
        // The half-typed reply is a property of the view, so it is emptied here separately from
        // the shared state.
        m_view->rootObject()->setProperty("macMessageInput", QString());
    }

    void typingBannerFollowsThePhone()
    {
        QQuickItem *banner = m_harness.find(u"typingBanner"_s);
        QVERIFY(!banner->isVisible());
        // The checks after each setter do not wait, so the banner has to follow within the call
        // itself.
        m_state->setLiveRemoteTyping(u"a long line the phone user is still typing on"_s);
        QVERIFY(banner->isVisible());
        QCOMPARE(m_harness.find(u"typingText"_s)->property("maximumLineCount").toInt(), 1);
        m_state->setLiveRemoteTyping(QString());
        QVERIFY(!banner->isVisible());
    }

    void linesShowWhoAndOfferTheirFirstLink()
    {
        QVERIFY(m_harness.find(u"emptyState"_s)->isVisible());
        QVERIFY(!m_harness.find(u"clearButton"_s)->isVisible());
        m_state->addLiveChatMessage(u"try socket.io or qt.io"_s, u"mobile"_s);
        m_state->addLiveChatMessage(u"version 1.2 is out"_s, u"mac"_s);
        QTRY_VERIFY(bubble(1));
        QVERIFY(!m_harness.find(u"emptyState"_s)->isVisible());

        QCOMPARE(inBubble(0, u"senderLabel"_s)->property("text").toString(), u"PHONE"_s);
        QCOMPARE(inBubble(1, u"senderLabel"_s)->property("text").toString(), u"Desktop"_s);
        QVERIFY(QRegularExpression(u"^\\d\\d:\\d\\d:\\d\\d$"_s)
                    .match(inBubble(0, u"timeLabel"_s)->property("text").toString())
                    .hasMatch());
        QVERIFY(!inBubble(1, u"openLinkButton"_s)->isVisible());
        QQuickItem *open = inBubble(0, u"openLinkButton"_s);
        QVERIFY(open->isVisible());
        m_harness.click(open);
        QCOMPARE(m_state->currentWebURL(), u"https://socket.io"_s);
        QCOMPARE(m_state->selectedTab(), HUDTab::StealthWeb);
    }

    void blankRepliesAreNotSent()
    {
        QVERIFY(!m_harness.find(u"sendButton"_s)->isEnabled());
        typeIntoReply(u"   "_s);
        QTest::keyClick(m_view, Qt::Key_Return);
        QCOMPARE(chat(), QStringList());
        // Return on blanks neither sends nor clears, so the three typed spaces are still there.
        QCOMPARE(m_view->rootObject()->property("macMessageInput").toString(), u"   "_s);
        QVERIFY(!m_harness.find(u"sendButton"_s)->isEnabled());
    }

    void aReplyIsTrimmedSentAndTheFieldEmpties()
    {
        typeIntoReply(u"  on my way  "_s);
        QVERIFY(m_harness.find(u"sendButton"_s)->isEnabled());
        QTest::keyClick(m_view, Qt::Key_Return);
        QCOMPARE(chat(), QStringList{u"mac:on my way"_s});
        QCOMPARE(m_harness.find(u"replyField"_s)->property("text").toString(), QString());
    }

    void clearEmptiesTheListHere()
    {
        m_state->addLiveChatMessage(u"one"_s, u"mobile"_s);
        QQuickItem *clear = m_harness.find(u"clearButton"_s);
        QTRY_VERIFY(clear->isVisible());
        m_harness.click(clear);
        QCOMPARE(chat(), QStringList());
        QVERIFY(!clear->isVisible());
    }

    // The empty tab shows the pairing link as a QR code that decodes back to the link,
    // and says when the link names this computer only.
    void pairingLinkAsQrCode_data()
    {
        QTest::addColumn<QString>("companion");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("this computer") << u"http://127.0.0.1:8787/"_s << true;
        QTest::newRow("local network") << u"http://192.168.20.7:8787/"_s << false;
    }
    void pairingLinkAsQrCode()
    {
        QFETCH(QString, companion);
        QFETCH(bool, loopback);
        m_state->setCloudflarePagesURL(companion);
        QVERIFY(m_state->pairingLink().startsWith(companion + u"?room="_s));
        QQuickItem *code = m_harness.find(u"pairingQrCode"_s);
        QVERIFY(code && code->isVisible());
        QVERIFY(QQuickTest::qWaitForPolish(m_view));

        QTemporaryDir dir;
        const QString shot = dir.filePath(u"code.png"_s);
        // toAlignedRect() rounds outwards, so a fractional position cannot cut off an edge of the
        // code. The crop is in scene units, which match the pixels of the grab at a device pixel
        // ratio of 1.
        const QRect area = code->mapRectToScene(QRectF(0, 0, code->width(), code->height()))
                               .toAlignedRect();
        QVERIFY(m_view->grabWindow().copy(area).save(shot));
        QProcess zbar;
        // Needs the zbarimg program on the PATH; if it cannot start, waitForFinished() returns
        // false and the test fails. With --raw it prints the decoded text without a type prefix.
        zbar.start(u"zbarimg"_s, {u"--raw"_s, u"-q"_s, shot});
        QVERIFY(zbar.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), m_state->pairingLink());

        const QString instructions =
            m_harness.find(u"pairingInstructions"_s)->property("text").toString();
        QCOMPARE(instructions.contains(u"a phone cannot open it"_s), loopback);
        QCOMPARE(m_harness.find(u"shareOnNetworkSwitch"_s)->isVisible(), loopback);
        m_state->setCloudflarePagesURL(u"http://127.0.0.1:8787/"_s);
    }

    void newLinesAreScrolledIntoView()
    {
        QQuickItem *list = m_harness.find(u"chatList"_s);
        for (int i = 0; i < 30; ++i)
            m_state->addLiveChatMessage(u"line %1"_s.arg(i), u"mobile"_s);
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        // Makes sure the list has really left its end, otherwise the last check would pass without
        // any scrolling.
        QTRY_VERIFY(!list->property("atYEnd").toBool());
        m_state->addLiveChatMessage(u"the newest"_s, u"mobile"_s);
        QTRY_VERIFY(list->property("atYEnd").toBool());
    }
};

QTEST_MAIN(TestLiveChatView)
#include "test_live_chat_view.moc"
