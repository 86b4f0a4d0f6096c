/*
 * Presses hotkeys by calling HotkeyManager::handleHotkey with a row's id and checks what changes
 * in AppState, at the relay, in the opened addresses and in the event loop. No real key is
 * grabbed: the ids stand in for what a platform back end would report. Apart from the table check,
 * each test builds its own Desktop, so state set by one press cannot leak into the next test.
 * Tests that need a room code add a relay client to that Desktop; a loopback server and an address
 * catcher take the place of the network and the browser.
 */
#include "../support/LoopbackHttpServer.h"
#include "../support/OpenedAddresses.h"
#include "../support/StdoutCapture.h"
#include "capture/HotkeyManager.h"
#include "core/AppDelegate.h"
#include "core/AppState.h"
#include "platform/GlobalHotkeys.h"
#include "services/GlobalRelaySyncService.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The HUD's windows as the delegate sees them; counts how often the HUD came forward.
class CountingWindows final : public AppWindows {
public:
    void orderHudFront() override { ++fronts; }
    void orderHudOut() override {}
    void showOnboarding() override {}
    // The settings test reads this after each press; a press that is ignored must leave it at 0.
    int fronts = 0;
};

// A real store on a fresh settings file, with its hotkeys on this session's back end.
struct Desktop {
    // Members are built in this order and destroyed in reverse. The directory must come first
    // because the settings file lies in it, and the state has to outlive the delegate and the
    // hotkeys that refer to it.
    QTemporaryDir dir;
    QSettings settings{dir.filePath(u"MerrowAI.ini"_s), QSettings::IniFormat};
    AppState state{settings, AppConfig()};
    CountingWindows windows;
    // One object fills all three service places of the delegate, so it is declared before it.
    AbsentBackgroundService none;
    AppDelegate delegate{state, windows, {none, none, none}};
    HotkeyManager hotkeys{state, GlobalHotkeys::platform()};
};

// One spy per signal of `object`, to tell that nothing at all was emitted.
std::vector<std::unique_ptr<QSignalSpy>> spyOnEverySignal(QObject *object)
{
    // QSignalSpy can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject *meta = object->metaObject();
    // Method indexes begin with the inherited ones, so starting at QObject's own count leaves out
    // destroyed and objectNameChanged.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            spies.push_back(std::make_unique<QSignalSpy>(object, meta->method(i)));
    return spies;
}

} // namespace

class TestHotkeyActions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tableOrder();
    void toggles();
    void snipAndVoiceRequests();
    void opacity_data();
    void opacity();
    void clearWithRoomClearsRelayRoom();
    void clearWithoutRoomStaysLocal();
    void companionOpensPairingLink();
    void settingsLikeTheDelegate();
    void quitTerminatesNormally_data();
    void quitTerminatesNormally();
    void idsOutsideTableIgnored_data();
    void idsOutsideTableIgnored();
    void withoutHotkeyServiceEveryKeySaysWhy();
};

// Compares ids, key codes and row order together. The other tests press keys by these ids, so
// renumbering a row changes what they exercise.
void TestHotkeyActions::tableOrder()
{
    QList<QPair<int, quint32>> rows;
    for (const HotkeyManager::Row &row : HotkeyManager::table())
        rows.append({row.id, row.virtualKeyCode});
    const QList<QPair<int, quint32>> expected{{1, 4},   {2, 40},  {3, 7},   {4, 1},
                                              {5, 9},   {6, 13},  {7, 34},  {8, 126},
                                              {9, 125}, {10, 43}, {11, 12}, {12, 53}};
    QCOMPARE(rows, expected);
}

void TestHotkeyActions::toggles()
{
    Desktop d;
    QVERIFY(d.state.isOverlayVisible());
    d.hotkeys.handleHotkey(1);
    QVERIFY(!d.state.isOverlayVisible());
    d.hotkeys.handleHotkey(1);
    QVERIFY(d.state.isOverlayVisible());
}

// The same key starts or stops listening depending on the state's flag. The test sets that flag
// itself between the two presses, since the signal is merely a request.
void TestHotkeyActions::snipAndVoiceRequests()
{
    Desktop d;
    QSignalSpy snips(&d.state, &AppState::snippingRequested);
    QSignalSpy starts(&d.state, &AppState::voiceListeningStartRequested);
    QSignalSpy stops(&d.state, &AppState::voiceListeningStopRequested);
    d.hotkeys.handleHotkey(3);
    d.hotkeys.handleHotkey(4); // S is the same as X
    QCOMPARE(snips.count(), 2);

    d.hotkeys.handleHotkey(5);
    QCOMPARE(starts.count(), 1);
    d.state.setIsVoiceListening(true);
    d.hotkeys.handleHotkey(5);
    QCOMPARE(stops.count(), 1);
    QCOMPARE(stops.first().first().toBool(), true); // stopping sends what was heard
}

void TestHotkeyActions::opacity_data()
{
    QTest::addColumn<double>("before");
    QTest::addColumn<int>("id");
    QTest::addColumn<double>("after");
    QTest::newRow("lowered to the floor") << 0.2 << 9 << 0.15;
    QTest::newRow("raised to the ceiling") << 0.95 << 8 << 0.98;
    QTest::newRow("raised without residue") << 0.5 << 8 << 0.6;
    QTest::newRow("lowered") << 0.9 << 9 << 0.8;
    QTest::newRow("at the floor") << 0.15 << 9 << 0.15;
}

void TestHotkeyActions::opacity()
{
    QFETCH(double, before);
    QFETCH(int, id);
    QFETCH(double, after);
    Desktop d;
    d.state.setOverlayOpacity(before);
    d.hotkeys.handleHotkey(id);
    QCOMPARE(d.state.overlayOpacity(), after); // exactly: rounded to two decimals
}

void TestHotkeyActions::clearWithRoomClearsRelayRoom()
{
    // Atomic, so the handlers may count on a different thread from the one that reads. Declared
    // before the server, whose handlers keep references to them.
    std::atomic<int> clears = 0, others = 0;
    const auto answer = [](std::atomic<int> &count) {
        return [&count](const HttpRequest &) {
            ++count;
            HttpResponse response;
            response.contentType = "application/json";
            response.body = R"({"ok":true,"messages":[]})";
            return response;
        };
    };
    LoopbackHttpServer relayServer([&](Router &router) {
        // The clear request has its own counter; sending and polling share the other one, which
        // must stay at 0.
        router.post("/v1/remote/clear", answer(clears));
        router.post("/v1/remote/send", answer(others));
        router.get("/v1/remote/poll", answer(others));
    });
    Desktop d;
    QNetworkAccessManager network;
    // Constructing the relay client is what gives the state a room code; without one the same key
    // clears locally.
    GlobalRelaySyncService relay(d.state, d.settings, network,
                                 QString::fromStdString(relayServer.baseURL()));
    QVERIFY(!d.state.roomCode().isEmpty());
    d.state.appendMessage(ChatMessage(u"user"_s, u"q"_s));

    d.hotkeys.handleHotkey(2);
    // The local history is empty as soon as the press returns, before any answer from the relay.
    QVERIFY(d.state.messageHistory().isEmpty());
    QTRY_COMPARE(clears.load(), 1);
    // Waiting until no post is pending and then counting again catches a second clear request that
    // arrives late.
    QTRY_VERIFY(!relay.hasPendingPosts());
    QCOMPARE(clears.load(), 1);
    QCOMPARE(others.load(), 0);
}

void TestHotkeyActions::clearWithoutRoomStaysLocal()
{
    Desktop d; // no relay client: no room code
    QVERIFY(d.state.roomCode().isEmpty());
    d.state.appendMessage(ChatMessage(u"user"_s, u"q"_s));
    d.state.addLiveChatMessage(u"hi"_s, u"mobile"_s);
    d.hotkeys.handleHotkey(2);
    QVERIFY(d.state.messageHistory().isEmpty());
    QVERIFY(d.state.liveChatMessages().isEmpty());
}

void TestHotkeyActions::companionOpensPairingLink()
{
    Desktop d;
    QNetworkAccessManager network;
    GlobalRelaySyncService relay(d.state, d.settings, network, u"http://127.0.0.1:9"_s);
    d.state.setCloudflarePagesURL(u"http://127.0.0.1:9/companion/"_s);
    OpenedAddresses opened;
    d.hotkeys.handleHotkey(6);
    QCOMPARE(opened.urls.size(), 1);
    QCOMPARE(opened.urls.first().toString(), d.state.pairingLink());
    // The key travels in the fragment, the part after # that a browser does not send to the
    // server.
    QVERIFY(d.state.pairingLink().contains(u"#key="_s + relay.roomKey()));

    // Catches file addresses as well; otherwise one that was opened by mistake would go to the
    // real desktop and the count would not show it.
    QDesktopServices::setUrlHandler(u"file"_s, &opened, "open");
    // The first address is invalid because of the space in its host; the second is well formed but
    // not a web address.
    for (const QString &notWeb : {u"http://exa mple/"_s, u"file:///etc/"_s}) {
        d.state.setCloudflarePagesURL(notWeb); // nothing opens
        d.hotkeys.handleHotkey(6);
        QCOMPARE(opened.urls.size(), 1);
    }
    // URL handlers are global to the process, and `opened` is destroyed at the end of this
    // function.
    QDesktopServices::unsetUrlHandler(u"file"_s);
}

// The overlay starts hidden, so the first press must show it as well as open the settings. The
// second press closes the settings, yet the HUD still comes forward both times.
void TestHotkeyActions::settingsLikeTheDelegate()
{
    Desktop d;
    d.state.setIsOverlayVisible(false);
    d.hotkeys.handleHotkey(10);
    QVERIFY(d.state.isOverlayVisible());
    QVERIFY(d.state.isShowingSettings());
    QCOMPARE(d.windows.fronts, 1);
    d.hotkeys.handleHotkey(10);
    QVERIFY(!d.state.isShowingSettings());
    QCOMPARE(d.windows.fronts, 2);
}

void TestHotkeyActions::quitTerminatesNormally_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("Q") << 11;
    QTest::newRow("Escape") << 12;
}

void TestHotkeyActions::quitTerminatesNormally()
{
    QFETCH(int, id);
    Desktop d;
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
    // Queued so that the press happens inside exec(); a quit requested before the loop runs would
    // have no effect.
    QTimer::singleShot(0, &d.hotkeys, [&] { d.hotkeys.handleHotkey(id); });
    // Only a hotkey that never quits lets this guard end the loop.
    QTimer guard;
    // Exit code 1 turns a hang into a failed comparison, as a normal quit makes exec() return 0.
    guard.callOnTimeout([] { QCoreApplication::exit(1); });
    guard.start(10000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(aboutToQuit.count(), 1);
}

// The values just below and just above the table's 1 to 12, and a negative one.
void TestHotkeyActions::idsOutsideTableIgnored_data()
{
    QTest::addColumn<int>("id");
    QTest::newRow("0") << 0;
    QTest::newRow("13") << 13;
    QTest::newRow("-1") << -1;
}

void TestHotkeyActions::idsOutsideTableIgnored()
{
    QFETCH(int, id);
    Desktop d;
    OpenedAddresses opened;
    const auto spies = spyOnEverySignal(&d.state);
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
    d.hotkeys.handleHotkey(id);
    // Delivers queued events first, so that a delayed effect would be counted too.
    QCoreApplication::processEvents();
    for (const auto &spy : spies)
        QCOMPARE(spy->count(), 0);
    QVERIFY(opened.urls.isEmpty());
    QCOMPARE(d.windows.fronts, 0);
    QCOMPARE(aboutToQuit.count(), 0);
}

void TestHotkeyActions::withoutHotkeyServiceEveryKeySaysWhy()
{
    Desktop d; // offscreen: neither X11 nor a portal
    StdoutCapture out;
    d.hotkeys.startListening();
    const QStringList lines = out.lines();
    // One line for the whole failure, not one for each of the twelve keys.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(
        lines.first().startsWith(u"❌ [HotkeyManager] Failed to install global hotkey handler: "_s),
        qPrintable(lines.first()));
    for (int id = 1; id <= 12; ++id) {
        QVERIFY(!d.hotkeys.registration(id).registered);
        // The reasons are listed in table order, so id 1 is found at index 0.
        QCOMPARE(d.hotkeys.registration(id).reason, d.hotkeys.unavailableReasons().at(id - 1));
        QVERIFY(!d.hotkeys.unavailableReasons().at(id - 1).isEmpty());
    }
    d.hotkeys.stopListening(); // nothing held: nothing happens
    QCOMPARE(out.lines().size(), 1);
}

QTEST_MAIN(TestHotkeyActions)
#include "test_hotkey_actions.moc"
