/*
 * Plays a relay that refuses the first poll and checks the notice the HUD then shows: it names the
 * old room and the new one, offers the new pairing link and stays until it is dismissed. The relay
 * is a local HTTP server whose address goes into the settings before the view is shown. Polling
 * starts inside the test, so the notice can first be seen hidden.
 */
#include "../support/ViewTestHarness.h"
#include "LoopbackHttpServer.h"
#include "core/AppState.h"
#include "services/GlobalRelaySyncService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtQuickTest/quicktest.h>
#include <QtQml/qqmlextensionplugin.h>
#include <atomic>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

// The HUD after the relay refused the desktop's room: a notice with the new pairing link.
class TestRoomMovedNotice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void noticeShowsTheNewLinkUntilDismissed();

private:
    // Declared before m_relay, whose handler counts with it, so it is built earlier and destroyed
    // later than the server.
    std::atomic<int> m_polls = 0;
    // The first poll is refused, every later one answered empty.
    LoopbackHttpServer m_relay{[this](Router &router) {
        router.get("/v1/remote/poll", [this](const HttpRequest &) {
            HttpResponse rs;
            // The old value is compared: the first poll sees 0 and gets 403, the second sees 1 and
            // is answered.
            if (m_polls++ == 0) {
                rs.status = 403;
                return rs;
            }
            rs.contentType = "application/json";
            rs.body = R"({"messages":[],"last_id":0})";
            return rs;
        });
    }};
    ViewTestHarness m_harness;
    QQuickView *m_view = nullptr;
};

void TestRoomMovedNotice::initTestCase()
{
    // This temporary QSettings writes its file when it is destroyed at the end of the statement,
    // before the view is loaded.
    QSettings(m_harness.settingsFile(), QSettings::IniFormat)
        .setValue(u"Config/backendBaseURL"_s, QString::fromStdString(m_relay.baseURL()));
    m_view = m_harness.show(u"OverlayView"_s, {480, 620});
    QVERIFY(m_view);
}

void TestRoomMovedNotice::noticeShowsTheNewLinkUntilDismissed()
{
    QQuickItem *notice = m_harness.find(u"roomMovedNotice"_s);
    QVERIFY(notice);
    QVERIFY(!notice->isVisible());
    GlobalRelaySyncService *relay = GlobalRelaySyncService::shared();
    // Kept before start(), because the refusal changes the room code and the text has to name the
    // old one.
    const QString taken = relay->roomCode();
    relay->start();
    QTRY_VERIFY(notice->isVisible());
    QVERIFY(QQuickTest::qWaitForPolish(m_view)); // laid out before it is clicked
    QVERIFY(notice->height() > 0);

    AppState *state = AppState::shared();
    const QString text = m_harness.find(u"roomMovedText"_s)->property("text").toString();
    QVERIFY2(text.contains(u"Room "_s + taken + u" is in use elsewhere"_s), qPrintable(text));
    QVERIFY(text.contains(relay->roomCode()));
    QVERIFY(text.contains(u"Pair your phone again"_s));
    QCOMPARE(m_harness.find(u"roomMovedLink"_s)->property("text").toString(), state->pairingLink());
    QVERIFY(state->pairingLink().contains(relay->roomKey()));

    m_harness.click(m_harness.find(u"copyNewLinkButton"_s));
    QCOMPARE(QGuiApplication::clipboard()->text(), state->pairingLink());
    QVERIFY(notice->isVisible());
    m_harness.click(m_harness.find(u"dismissRoomMovedButton"_s));
    QTRY_VERIFY(!notice->isVisible());
    // Ends the polling while the server still exists.
    relay->stop();
}

QTEST_MAIN(TestRoomMovedNotice)
#include "test_room_moved_notice.moc"
