/*
 * Clicks the buttons of the HUD's header and checks what changes in the shared AppState, then goes
 * the other way and sets the state to see the header follow. One window and one state, made in
 * initTestCase(), serve all the tests, and Qt Test runs them in the order of their slots, so a
 * test has to put back what the next one relies on. Items are found by name and read through their
 * QML properties.
 */
#include "../support/ViewTestHarness.h"
#include "ItemLookup.h"
#include "core/AppState.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtQuickTest/quicktest.h>
#include <QtQml/qqmlextensionplugin.h>

// Needed when the QML module is linked statically: it references the plugin, so that its types are
// registered and the view can load.
Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

class TestOverlayHeader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void buttonsActOnState();
    void clickThroughShowsTheWayBack();
    void clickThroughRefusedWithoutTheWayBack();
    void settingsButtonLook();
    void collapseKeepsOnlyHeader();
    void roomChipCopiesLinkAndResets();
    void roomChipMenuShowsTheQrCode();
    void roomDotColour();
    void titleReadsInFull_data();
    void titleReadsInFull();

private:
    ViewTestHarness m_harness;
    // Both pointers are filled by initTestCase(). If that fails, Qt Test skips the test functions,
    // so none of them meets a null view.
    QQuickView *m_view = nullptr;
    AppState *m_state = nullptr;
};

void TestOverlayHeader::initTestCase()
{
    m_view = m_harness.show(u"OverlayView"_s, {480, 620});
    QVERIFY(m_view);
    m_state = AppState::shared();
}

void TestOverlayHeader::buttonsActOnState()
{
    // Without an exit the click would be refused, as clickThroughRefusedWithoutTheWayBack() shows.
    m_state->setHasClickThroughExit(true);
    m_harness.click(m_harness.find(u"clickThroughButton"_s));
    QVERIFY(m_state->isClickThrough());
    QCOMPARE(m_harness.find(u"clickThroughButton"_s)->property("symbol").toString(),
             u"cursorarrow.slash"_s);
    m_harness.click(m_harness.find(u"clickThroughButton"_s));
    QVERIFY(!m_state->isClickThrough());

    // One entry in each list, so that two empty lists afterwards prove the button cleared both.
    m_state->appendMessage(ChatMessage(u"user"_s, u"q"_s));
    m_state->addLiveChatMessage(u"hi"_s, u"mac"_s);
    m_harness.click(m_harness.find(u"newChatButton"_s));
    QVERIFY(m_state->messageHistory().isEmpty());
    QVERIFY(m_state->liveChatMessages().isEmpty());

    QSignalSpy snips(m_state, &AppState::snippingRequested);
    m_harness.click(m_harness.find(u"snipButton"_s));
    QCOMPARE(snips.count(), 1);

    m_harness.click(m_harness.find(u"hideButton"_s));
    QVERIFY(!m_state->isOverlayVisible());
    // The overlay is shown again, because the tests that follow click in it.
    m_state->setIsOverlayVisible(true);
}

void TestOverlayHeader::clickThroughShowsTheWayBack()
{
    m_state->setHasClickThroughExit(true);
    // The item exists while it is hidden, so one pointer serves to watch it appear and go.
    auto *notice = m_harness.find(u"clickThroughNotice"_s);
    QVERIFY(notice);
    QVERIFY(!notice->isVisible());
    m_harness.click(m_harness.find(u"clickThroughButton"_s));
    QVERIFY(m_state->isClickThrough());
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->property("text").toString(), u"Ctrl+Alt+I to interact"_s);
    // Ended through the state and not the button: the notice has to follow either way.
    m_state->setIsClickThrough(false);
    QVERIFY(!notice->isVisible());
}

void TestOverlayHeader::clickThroughRefusedWithoutTheWayBack()
{
    m_state->setHasClickThroughExit(false);
    auto *notice = m_harness.find(u"clickThroughNotice"_s);
    m_harness.click(m_harness.find(u"clickThroughButton"_s));
    QVERIFY(!m_state->isClickThrough());
    QCOMPARE(m_harness.find(u"clickThroughButton"_s)->property("symbol").toString(),
             u"cursorarrow"_s);
    QVERIFY(notice->isVisible());
    QVERIFY(notice->property("text").toString().contains(u"Ctrl+Alt+I is not available"_s));
    // The 10 s are the limit of the wait, not the time expected; the check returns as soon as the
    // notice is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 10000); // a notice, not a fixture
}

void TestOverlayHeader::settingsButtonLook()
{
    QQuickItem *settings = m_harness.find(u"settingsButton"_s);
    QCOMPARE(settings->property("symbol").toString(), u"gearshape.fill"_s);
    m_harness.click(settings);
    QVERIFY(m_state->isShowingSettings());
    QCOMPARE(settings->property("symbol").toString(), u"chevron.left"_s);
    QCOMPARE(settings->property("tooltip").toString(), u"Back to Merrow AI"_s);
    m_harness.click(settings);
    QVERIFY(!m_state->isShowingSettings());
}

void TestOverlayHeader::collapseKeepsOnlyHeader()
{
    QQuickItem *collapse = m_harness.find(u"collapseButton"_s);
    QQuickItem *body = m_harness.find(u"overlayBody"_s);
    QVERIFY(body->isVisible());
    m_harness.click(collapse);
    QCOMPARE(collapse->property("symbol").toString(), u"chevron.down"_s);
    // The symbol changes at once and is compared directly, but the body hides with a delay and has
    // to be polled.
    QTRY_VERIFY(!body->isVisible());
    QVERIFY(m_view->rootObject()->childItems().first()->height() >= 52);
    m_harness.click(collapse);
    QCOMPARE(collapse->property("symbol").toString(), u"chevron.up"_s);
    // Waiting for full opacity keeps the next test from starting in the middle of the fade.
    QTRY_COMPARE(body->opacity(), 1.0);
}

void TestOverlayHeader::roomChipCopiesLinkAndResets()
{
    QQuickItem *chip = m_harness.find(u"roomChip"_s);
    QQuickItem *text = m_harness.find(u"roomChipText"_s);
    // Kept now, because the chip shows COPIED in its place after the click.
    const QString code = text->property("text").toString();
    m_harness.click(chip);
    QCOMPARE(QGuiApplication::clipboard()->text(), m_state->pairingLink());
    QCOMPARE(text->property("text").toString(), u"COPIED"_s);
    // The second click comes at about 0.7 s and the check at about 1.7 s. That is past the first
    // copy's 1.5 s but before 0.7 + 1.5 = 2.2 s, so a restarted timer would still show COPIED and
    // fail.
    QTest::qWait(700);
    m_harness.click(chip); // a second copy does not extend the first one's 1.5 s
    QTest::qWait(1000);
    QCOMPARE(text->property("text").toString(), code);
}

// A right-click on the chip opens its menu with the pairing link as a QR code; the
// menu's button copies the link as the chip's click does.
void TestOverlayHeader::roomChipMenuShowsTheQrCode()
{
    // A marker text: if it is still there once the menu is open, opening alone copied nothing.
    QGuiApplication::clipboard()->setText(u"before"_s);
    QQuickItem *chip = m_harness.find(u"roomChip"_s);
    const QPointF centre = chip->mapToScene(QPointF(chip->width() / 2, chip->height() / 2));
    QTest::mouseClick(m_view, Qt::RightButton, {}, centre.toPoint());
    // Searched from the window's content item, which also holds what is placed beside the root
    // object.
    QTRY_VERIFY(findItem(m_view->contentItem(), u"pairingQrCode"_s, true));
    QQuickItem *code = findItem(m_view->contentItem(), u"pairingQrCode"_s);
    QCOMPARE(code->property("text").toString(), m_state->pairingLink());
    QCOMPARE(QGuiApplication::clipboard()->text(), u"before"_s);

    QVERIFY(clickItem(findItem(m_view->contentItem(), u"roomMenuCopyButton"_s)));
    QCOMPARE(QGuiApplication::clipboard()->text(), m_state->pairingLink());
    QTRY_VERIFY(!code->isVisible());
}

void TestOverlayHeader::roomDotColour()
{
    QQuickItem *dot = m_harness.find(u"roomDot"_s);
    const auto colour = [dot] { return dot->property("color").value<QColor>(); };
    QCOMPARE(colour(), QColor(u"#30d158"_s));
    m_state->setIsVoiceListening(true);
    QCOMPARE(colour(), QColor(u"#ff453a"_s));
    // Listening is still on here, so white shows that streaming wins over the red of listening.
    m_state->setIsStreaming(true);
    QCOMPARE(colour(), QColor(u"#ffffff"_s));
    m_state->setIsStreaming(false);
    m_state->setIsVoiceListening(false);
}

void TestOverlayHeader::titleReadsInFull_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("default width") << 480;
    QTest::newRow("narrowest") << 320;
}

// Every control of the header fits beside the whole title, down to the narrowest HUD.
void TestOverlayHeader::titleReadsInFull()
{
    QFETCH(int, width);
    m_view->resize(width, 620);
    // Truncation and positions mean something only after the root has taken the new width and the
    // layout is polished.
    QTRY_COMPARE(m_view->rootObject()->width(), qreal(width));
    QVERIFY(QQuickTest::qWaitForPolish(m_view));
    QQuickItem *title = m_harness.find(u"headerTitle"_s);
    QVERIFY(title->isVisible());
    QVERIFY(!title->property("truncated").toBool());
    QQuickItem *hide = m_harness.find(u"hideButton"_s);
    // The right edge of the button must leave 18 pixels free: at width 320 it may reach x = 302.
    QVERIFY(hide->mapToScene(QPointF(hide->width(), 0)).x() <= width - 18);
    m_view->resize(480, 620);
}

QTEST_MAIN(TestOverlayHeader)
#include "test_overlay_header.moc"
