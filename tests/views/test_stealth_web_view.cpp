/*
 * Drives the HUD's browser tab through AppState and simulated clicks and keys, then checks the
 * result as the QML items, the page server and the X server report it. One window, one page
 * server, one backend and one browser profile serve the whole run, so request counts are compared
 * with a value read earlier in the same test. Most tests begin with opened(), which sets an
 * address through AppState and waits until shows() finds the load settled. After every test
 * cleanup() leaves the tab and waits for the web view item to go, so the next test gets a new view
 * with no history.
 */
#include "../support/PageServer.h"
#include "../support/ViewTestHarness.h"
#include "ItemLookup.h"
#include "RunningServer.h"
#include "core/AppState.h"
#include "platform/WindowSystem.h"
#include "services/GlobalRelaySyncService.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <cerrno>
#include <csignal>
#include <xcb/xcb.h>

// A statically linked QML plugin has to be referenced somewhere, or the linker may drop it and the
// import in QML fails.
Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

namespace {

// The mapped child windows of `parent`, by their place inside it.
QList<QRect> mappedChildWindows(WId parent)
{
    // Asks the X server itself, over Qt's connection, so windows made by another process are
    // listed too. This needs Qt's xcb platform; nativeInterface() gives null on others.
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    QList<QRect> places;
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, parent), nullptr);
    // A failed query gives an empty list, the same result as a window without mapped children.
    if (!tree) return places;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        // A child can vanish between the tree query and these requests. Its replies are then null,
        // the child is skipped, and free() accepts the null pointers.
        auto *attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        auto *geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, children[i]), nullptr);
        // Viewable means that the child and all its ancestors are mapped, so children of a hidden
        // window don't count. The geometry's x and y are relative to the parent, not to the
        // screen.
        if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            places.append(QRect(geometry->x, geometry->y, geometry->width, geometry->height));
        free(attributes);
        free(geometry);
    }
    // The array of children lies inside this reply, so it can be freed only after the loop.
    free(tree);
    return places;
}

bool processIsGone(qint64 pid)
{
    // Signal 0 delivers nothing and only checks the pid. A process that has ended but hasn't been
    // waited for still exists by this test, so true means it was reaped as well. Any other error,
    // such as EPERM, gives false.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

// The HUD's browser tab with the real web engine in merrow-browser under Xvfb, against a
// web server on loopback.
class TestStealthWebView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the test slots in the order declared here. It calls initTestCase() once before
    // them and cleanup() after each test, and after each row of a test that has a _data slot.
    void initTestCase();
    void cleanup();
    void pageLoadsAndShowsItsTitle();
    void redirectLandsOnceOnTheFinalAddress();
    void backAndForwardStepTheHistory();
    void addressFieldSubmits();
    void reloadLoadsTheSameAddressAgain();
    void bookmarkChipSelectsTheTabAndLoads();
    void phoneOpenUrlShowsThePage();
    void pageSitsInTheTabAreaInsideTheHud_data();
    void pageSitsInTheTabAreaInsideTheHud();
    void webEngineStaysOutOfTheHudProcess();
    void helperGoneStopsTheSpinner();
    void hidingDestroysTheViewAndShowingLoadsAFreshOne_data();
    void hidingDestroysTheViewAndShowingLoadsAFreshOne();

private:
    // Searches on each call instead of keeping a pointer, since the web view item is destroyed and
    // created again during the run.
    QQuickItem *find(const QString &name) const { return findItem(m_view->rootObject(), name); }
    QQuickItem *webView() const { return find(u"webView"_s); }
    // Scene coordinates count from the window's top left corner, as X11 child positions do, so the
    // result can be compared with mappedChildWindows(). Fractions are rounded outwards: a top edge
    // at 80.5 becomes 80.
    QRect webArea() const
    {
        return webView()->mapRectToScene(webView()->boundingRect()).toAlignedRect();
    }
    QString fieldText() const { return find(u"addressField"_s)->property("text").toString(); }
    // Opens `path` as every caller does and waits until the view has shown it.
    bool opened(const QString &path, const QString &title);
    bool shows(const QString &url, const QString &title) const;

    // Members are destroyed in reverse order, so the harness goes before the backend and the page
    // server whose addresses its settings hold.
    PageServer m_pages;
    RunningServer m_backend{RunningServer::loopbackOptions()};
    ViewTestHarness m_harness;
    QQuickView *m_view = nullptr;
    AppState *m_state = nullptr;
};

void TestStealthWebView::initTestCase()
{
    m_pages.setPage(u"/first"_s, PageServer::titled("First"));
    m_pages.setPage(u"/second"_s, PageServer::titled("Second"));
    // The braces give body, redirect target, cookie and a flag that keeps the load from finishing,
    // in that order. This page has only a redirect, "/hang" only the flag.
    m_pages.setPage(u"/start"_s, {{}, "/final"});
    m_pages.setPage(u"/final"_s, PageServer::titled("Final"));
    m_pages.setPage(u"/bookmark"_s, PageServer::titled("Bookmark"));
    m_pages.setPage(u"/phone"_s, PageServer::titled("From the phone"));
    m_pages.setPage(u"/hang"_s, {{}, {}, {}, true});
    // Max-Age makes this a persistent cookie instead of a session one, so it can outlast the
    // helper process that received it.
    m_pages.setPage(u"/visit"_s, {PageServer::titled("Visit").body, {}, "seen=1; Max-Age=3600"});

    QSettings settings(m_harness.settingsFile(), QSettings::IniFormat);
    settings.setValue(u"Config/webStartURL"_s, m_pages.url(u"/first"_s));
    settings.setValue(u"Config/bookmarkGitHub"_s, m_pages.url(u"/bookmark"_s));
    settings.setValue(u"Config/backendBaseURL"_s, QString::fromStdString(m_backend.baseUrl()));
    // Written out at once, because the state behind the view must find these values when the
    // harness shows it just below.
    settings.sync();

    m_view = m_harness.show(u"OverlayView"_s, {480, 620});
    QVERIFY(m_view);
    m_state = AppState::shared();
    QCOMPARE(m_state->currentWebURL(), m_pages.url(u"/first"_s));
    // The start address is known by now, but there is no web view until the tab is shown.
    QVERIFY(!webView());
}

void TestStealthWebView::cleanup()
{
    m_state->setSelectedTab(HUDTab::AiAssistant);
    // Without this wait the next test could still find the old item, with its old title and
    // history. Only the tab is reset here; other HUD properties are for the test that changed them
    // to put back.
    QTRY_VERIFY(!webView());
}

bool TestStealthWebView::shows(const QString &url, const QString &title) const
{
    const QQuickItem *tab = find(u"stealthWebView"_s);
    // All three must agree, because the address can already be new while the title still belongs
    // to the page before. A missing tab counts as not shown, so this can be polled before the tab
    // exists.
    return tab && !tab->property("isLoading").toBool() &&
           webView()->property("title").toString() == title && m_state->currentWebURL() == url;
}

bool TestStealthWebView::opened(const QString &path, const QString &title)
{
    m_state->openWebURL(m_pages.url(path));
    // Runs the event loop while polling and gives false on time-out, so callers wrap it in
    // QVERIFY. It can return at once if the same page is already showing.
    return QTest::qWaitFor([&] { return shows(m_pages.url(path), title); }, 20000);
}

void TestStealthWebView::pageLoadsAndShowsItsTitle()
{
    QVERIFY(opened(u"/second"_s, u"Second"_s));
    // The test never selected the tab itself; openWebURL() has to do that.
    QCOMPARE(m_state->selectedTab(), HUDTab::StealthWeb);
    QCOMPARE(fieldText(), m_pages.url(u"/second"_s));
    QVERIFY(!find(u"loadingSpinner"_s)->isVisible());
    // The profile keeps its data under the app's data folder.
    QVERIFY(QDir(qEnvironmentVariable("XDG_DATA_HOME") + u"/MerrowAI/QtWebEngine/StealthWeb"_s)
                .exists());
}

void TestStealthWebView::redirectLandsOnceOnTheFinalAddress()
{
    const int before = m_pages.requests(u"/final"_s);
    m_state->openWebURL(m_pages.url(u"/start"_s));
    QTRY_VERIFY_WITH_TIMEOUT(shows(m_pages.url(u"/final"_s), u"Final"_s), 20000);
    QCOMPARE(fieldText(), m_pages.url(u"/final"_s));
    // Time for a second load to reach the server, had the new address caused one.
    QTest::qWait(500);
    // If the count was 0 before, it must be 1 now. A 2 would mean that the final address, once
    // written back to the state, was opened again as if it were new.
    QCOMPARE(m_pages.requests(u"/final"_s), before + 1);
    QCOMPARE(m_state->currentWebURL(), m_pages.url(u"/final"_s));
}

void TestStealthWebView::backAndForwardStepTheHistory()
{
    QVERIFY(opened(u"/first"_s, u"First"_s));
    // The view is new, so this also shows that the address an earlier test left in AppState wasn't
    // loaded first.
    QVERIFY(!find(u"backButton"_s)->isEnabled());
    QVERIFY(opened(u"/second"_s, u"Second"_s));
    QVERIFY(find(u"backButton"_s)->isEnabled());
    QVERIFY(!find(u"forwardButton"_s)->isEnabled());

    QVERIFY(clickItem(find(u"backButton"_s)));
    // The test doesn't call openWebURL() here, so AppState's address has to follow the step
    // through the history by itself.
    QTRY_VERIFY_WITH_TIMEOUT(shows(m_pages.url(u"/first"_s), u"First"_s), 20000);
    QCOMPARE(fieldText(), m_pages.url(u"/first"_s));
    QTRY_VERIFY(find(u"forwardButton"_s)->isEnabled());

    QVERIFY(clickItem(find(u"forwardButton"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(shows(m_pages.url(u"/second"_s), u"Second"_s), 20000);
    QTRY_VERIFY(!find(u"forwardButton"_s)->isEnabled());
}

void TestStealthWebView::addressFieldSubmits()
{
    QVERIFY(opened(u"/first"_s, u"First"_s));
    QQuickItem *field = find(u"addressField"_s);
    QVERIFY(clickItem(find(u"clearAddressButton"_s)));
    QCOMPARE(fieldText(), QString());
    QVERIFY(!find(u"clearAddressButton"_s)->isVisible());

    // Only spaces: Go does nothing.
    QVERIFY(clickItem(field));
    // Typed keys go to the item with focus, so wait for it before typing.
    QTRY_VERIFY(field->hasActiveFocus());
    m_harness.type(u"   "_s);
    // Attached after the first page has loaded, so that only a change caused by Go is counted.
    QSignalSpy opens(m_state, &AppState::currentWebURLChanged);
    QVERIFY(clickItem(find(u"goButton"_s)));
    QCOMPARE(opens.count(), 0);

    // A local server typed as name:port, submitted with Return.
    QVERIFY(clickItem(find(u"clearAddressButton"_s)));
    QVERIFY(clickItem(field));
    const QString typed = m_pages.url(u"/second"_s).mid(u"http://127.0.0.1"_s.size());
    m_harness.type(u"localhost"_s + typed);
    QTest::keyClick(m_view, Qt::Key_Return);
    const QString expected = u"http://localhost"_s + typed;
    QTRY_VERIFY_WITH_TIMEOUT(shows(expected, u"Second"_s), 20000);
}

void TestStealthWebView::reloadLoadsTheSameAddressAgain()
{
    QVERIFY(opened(u"/second"_s, u"Second"_s));
    const int before = m_pages.requests(u"/second"_s);
    QVERIFY(clickItem(find(u"reloadButton"_s)));
    // Title and address are the same before and after a reload, so only the server's count proves
    // that the page was fetched again.
    QTRY_COMPARE_WITH_TIMEOUT(m_pages.requests(u"/second"_s), before + 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(shows(m_pages.url(u"/second"_s), u"Second"_s), 20000);
}

void TestStealthWebView::bookmarkChipSelectsTheTabAndLoads()
{
    QVERIFY(opened(u"/first"_s, u"First"_s));
    QQuickItem *chip = find(u"bookmarkChip_GitHub"_s);
    // Scrolls the strip so that the chip starts at its left edge, where the click can reach it. A
    // chip at x = 300 needs contentX 300.
    find(u"bookmarksStrip"_s)->setProperty("contentX", chip->x());
    QSignalSpy selections(m_state, &AppState::selectedTabChanged);
    QVERIFY(clickItem(chip));
    // opened() has already selected this tab, yet one signal is expected: the chip selects it
    // again, and the signal comes even though the value stays the same.
    QCOMPARE(selections.count(), 1);
    QCOMPARE(m_state->selectedTab(), HUDTab::StealthWeb);
    QCOMPARE(fieldText(), m_pages.url(u"/bookmark"_s));
    QTRY_VERIFY_WITH_TIMEOUT(shows(m_pages.url(u"/bookmark"_s), u"Bookmark"_s), 20000);
}

// The phone's "open_url" comes through the real relay client polling the real relay.
void TestStealthWebView::phoneOpenUrlShowsThePage()
{
    GlobalRelaySyncService *relay = GlobalRelaySyncService::shared();
    relay->start();
    // The test plays the phone and posts to the backend that initTestCase() put in the settings.
    // The command is given twice, at the top level and in the payload.
    const QJsonObject message{{u"room_code"_s, relay->roomCode()},
                              {u"sender"_s, u"mobile"_s},
                              {u"type"_s, u"open_url"_s},
                              {u"text"_s, m_pages.url(u"/phone"_s)},
                              {u"payload"_s, QJsonObject{{u"type"_s, u"open_url"_s},
                                                         {u"text"_s, m_pages.url(u"/phone"_s)}}}};
    QNetworkAccessManager phone;
    QNetworkRequest request(
        QUrl(QString::fromStdString(m_backend.baseUrl()) + u"/v1/remote/send"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    request.setRawHeader("X-Room-Key", relay->roomKey().toUtf8());
    // Declared after the manager, so the reply is deleted first. The manager is its parent and
    // would otherwise delete it too.
    std::unique_ptr<QNetworkReply> reply(phone.post(request, QJsonDocument(message).toJson()));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);

    // Status 200 only shows that the backend took the message. The page appears once the relay
    // client has fetched it and acted on it.
    QTRY_VERIFY_WITH_TIMEOUT(shows(m_pages.url(u"/phone"_s), u"From the phone"_s), 20000);
    QCOMPARE(m_state->selectedTab(), HUDTab::StealthWeb);
    // Ends the polling, so that it doesn't run on into later tests.
    relay->stop();
}

void TestStealthWebView::pageSitsInTheTabAreaInsideTheHud_data()
{
    QTest::addColumn<bool>("clickThrough");
    QTest::newRow("interactive") << false;
    // The HUD then takes the helper's requests to map and move its window.
    QTest::newRow("click-through") << true;
}

// The helper's window is a child of the HUD's window over the tab's page area (so it moves
// and hides with the HUD), and follows the area when the layout moves it.
void TestStealthWebView::pageSitsInTheTabAreaInsideTheHud()
{
    QFETCH(bool, clickThrough);
    WindowSystem::platform().setInputTransparent(m_view, clickThrough);
    // Runs even when a failing check returns early, so later tests can still click the HUD.
    const auto interactiveAgain = qScopeGuard(
        [this] { WindowSystem::platform().setInputTransparent(m_view, false); });
    QVERIFY(opened(u"/first"_s, u"First"_s));
    const QRect area = webArea();
    // Another process places this window, so it may arrive after the page counts as shown.
    QTRY_VERIFY(mappedChildWindows(m_view->winId()).contains(area));

    m_view->rootObject()->setProperty("showContextBar", true);
    // The layout moves first and the helper's window follows, hence two separate waits.
    QTRY_VERIFY(webArea() != area);
    QTRY_VERIFY(mappedChildWindows(m_view->winId()).contains(webArea()));
    // The old place must be empty, which tells a moved window from a second one.
    QVERIFY(!mappedChildWindows(m_view->winId()).contains(area));
    m_view->rootObject()->setProperty("showContextBar", false);
}

void TestStealthWebView::webEngineStaysOutOfTheHudProcess()
{
    QVERIFY(opened(u"/second"_s, u"Second"_s));
    QVERIFY(webView()->property("processId").toLongLong() > 0);
    QFile maps(u"/proc/self/maps"_s);
    QVERIFY(maps.open(QIODevice::ReadOnly));
    // This file lists each library mapped into the process, and the engine's libraries have
    // "WebEngine" in their names. The page is loaded first, so that the engine is known to be
    // running somewhere.
    QVERIFY(!maps.readAll().contains("WebEngine"));
}

void TestStealthWebView::helperGoneStopsTheSpinner()
{
    QVERIFY(opened(u"/first"_s, u"First"_s));
    m_state->openWebURL(m_pages.url(u"/hang"_s));
    // Makes sure a load is under way; otherwise the check after the kill could pass before the
    // load had begun.
    QTRY_VERIFY_WITH_TIMEOUT(find(u"loadingSpinner"_s)->isVisible(), 20000);
    ::kill(pid_t(webView()->property("processId").toLongLong()), SIGKILL);
    // SIGKILL can't be caught, so the helper has no chance to report an end to the load. The HUD
    // has to notice the loss by itself.
    QTRY_VERIFY(!find(u"loadingSpinner"_s)->isVisible());
    QCOMPARE(m_state->currentWebURL(), m_pages.url(u"/hang"_s));
}

void TestStealthWebView::hidingDestroysTheViewAndShowingLoadsAFreshOne_data()
{
    QTest::addColumn<QString>("hiddenBy");
    QTest::newRow("another tab") << u"tab"_s;
    QTest::newRow("collapsing") << u"collapse"_s;
    QTest::newRow("settings") << u"settings"_s;
}

void TestStealthWebView::hidingDestroysTheViewAndShowingLoadsAFreshOne()
{
    QFETCH(QString, hiddenBy);
    QVERIFY(opened(u"/first"_s, u"First"_s));
    QVERIFY(opened(u"/visit"_s, u"Visit"_s));
    QVERIFY(find(u"backButton"_s)->isEnabled());
    // Turns null when the item is deleted, so it tells a destroyed view from one that is merely
    // invisible.
    const QPointer<QQuickItem> shown = webView();
    // Read now, because the item that knows the process id is about to go.
    const qint64 helper = webView()->property("processId").toLongLong();
    const int visits = m_pages.requests(u"/visit"_s);

    // Only the first way changes the selected tab; the other two hide the page while StealthWeb
    // stays selected.
    const auto hide = [&](bool hidden) {
        if (hiddenBy == u"tab"_s)
            m_state->setSelectedTab(hidden ? HUDTab::LiveChat : HUDTab::StealthWeb);
        else if (hiddenBy == u"collapse"_s)
            m_view->rootObject()->setProperty("isCollapsed", hidden);
        else
            m_state->setIsShowingSettings(hidden);
    };
    hide(true);
    QTRY_VERIFY(!shown);
    QVERIFY(!webView());
    // The helper has ended and been reaped.
    QTRY_VERIFY_WITH_TIMEOUT(processIsGone(helper), 5000);

    hide(false);
    QTRY_VERIFY_WITH_TIMEOUT(shows(m_pages.url(u"/visit"_s), u"Visit"_s), 20000);
    QCOMPARE(m_pages.requests(u"/visit"_s), visits + 1);
    // A new view without the old one's history; the cookie lives on in the profile.
    QVERIFY(!find(u"backButton"_s)->isEnabled());
    // The last request is the new view's. A browser sends back only name and value, so Max-Age
    // isn't part of it.
    QCOMPARE(m_pages.cookies(u"/visit"_s).last(), QByteArray("seen=1"));
}

QTEST_MAIN(TestStealthWebView)
#include "test_stealth_web_view.moc"
