/*
 * Tests the panel window against a running X server: where it is placed, its window manager
 * properties, its visibility, its input shape and its tooltips. One controller and window are
 * built at the start and driven through the AppState singleton or QML properties. Results are read
 * back from outside Qt where possible, with xprop or a separate xcb connection, and pointer input
 * comes from xdotool. There is no per-test cleanup, so a test that hides, collapses or changes the
 * panel restores it before it ends.
 */
#include "core/AppState.h"
#include "platform/WindowSystem.h"
#include "windows/PanelPlacement.h"
#include "windows/StealthWindowController.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

namespace {

// Blocks for up to 5 seconds without running the test's event loop, so events caused by the
// program are handled in a later QTRY or qWait. Only standard output is returned; a program that
// cannot start gives an empty string.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Asks from another process by window id, so the answer is what the X server holds and not a value
// cached in Qt.
QString xprop(QWindow *window, const QString &property)
{
    return run(u"xprop"_s, {u"-id"_s, QString::number(window->winId()), property});
}

// A real pointer click through the X server, wherever the window system routes it.
void clickAt(QPoint global)
{
    run(u"xdotool"_s, {u"mousemove"_s, QString::number(global.x()), QString::number(global.y()),
                       u"click"_s, u"1"_s});
}

// The window's input shape as the X server holds it.
QList<QRect> inputShape(QWindow *window)
{
    // Window ids are valid across the whole server, so a separate connection can query the window.
    // An empty list means that no part takes input, but a failed request gives the same result.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_shape_get_rectangles_reply_t *reply = xcb_shape_get_rectangles_reply(
        c, xcb_shape_get_rectangles(c, xcb_window_t(window->winId()), XCB_SHAPE_SK_INPUT),
        nullptr);
    QList<QRect> rects;
    if (reply) {
        // These rectangles lie inside the reply's own memory, so they are copied out before the
        // free() below, which the caller of xcb owes.
        const xcb_rectangle_t *r = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            rects.append(QRect(r[i].x, r[i].y, r[i].width, r[i].height));
    }
    free(reply);
    xcb_disconnect(c);
    return rects;
}

} // namespace

// Qt Test runs the slots in the order they are declared. The control style check has to stay
// first, because a library loaded by a later test would remain mapped in the process.
class TestStealthWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstFrameLoadsNoControlStyle();
    void placementRule_data();
    void placementRule();
    void placementOnRealScreen();
    void windowManagerHints();
    void followsOverlayVisible();
    void clickThroughPassesClicks();
    void collapsedPanelIsTheHeaderCard();
    void tooltipsLeaveWithThePointer();

private:
    QTemporaryDir m_config;
    QQmlEngine *m_engine = nullptr;
    StealthWindowController *m_controller = nullptr;
    StealthWindow *window() const { return m_controller->window(); }
};

void TestStealthWindow::initTestCase()
{
    QVERIFY(QGuiApplication::platformName() == u"xcb"_s);
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    m_engine = new QQmlEngine(this);
    m_engine->addImportPath(u"qrc:/"_s);
    m_controller =
        new StealthWindowController(*AppState::shared(), m_engine, WindowSystem::platform(),
                                    QGuiApplication::primaryScreen(), this);
    QVERIFY(window()->rootObject());
    QTRY_VERIFY(window()->isExposed());
}

// The panel as it first shows is built without a control style (a style's plugins and
// types cost start-up time and memory); a later screen loads one when it needs it.
void TestStealthWindow::firstFrameLoadsNoControlStyle()
{
    QFile maps(u"/proc/self/maps"_s);
    QVERIFY(maps.open(QIODevice::ReadOnly));
    // The kernel lists each mapped library here by path. Finding Qt Quick first shows that the
    // listing works, so the absence of the controls library means something.
    const QByteArray loaded = maps.readAll();
    QVERIFY(loaded.contains("libQt6Quick.so"));
    QVERIFY(!loaded.contains("libqtquickcontrols2"));
}

void TestStealthWindow::placementRule_data()
{
    // The column names must match the QFETCH names in placementRule(), which runs once for each
    // row.
    QTest::addColumn<bool>("hasScreen");
    QTest::addColumn<QRectF>("visibleFrame");
    QTest::addColumn<QRectF>("expected");
    // The 480 x 620 panel keeps 24 from the right and top edges, with y matching a count upward
    // from the bottom. For 1920 x 1055, x = 1920 - 480 - 24 = 1416 and y = 1055 - 620 - 24 = 411.
    // The second screen adds its origin: y = 100 + 800 - 620 - 24 = 256. With no screen the result
    // equals that of a 1440 x 900 frame.
    QTest::newRow("no screen") << false << QRectF() << QRectF(936, 256, 480, 620);
    QTest::newRow("1920 x 1055") << true << QRectF(0, 0, 1920, 1055) << QRectF(1416, 411, 480, 620);
    QTest::newRow("second screen")
        << true << QRectF(-1280, 100, 1280, 800) << QRectF(-504, 256, 480, 620);
}

void TestStealthWindow::placementRule()
{
    QFETCH(bool, hasScreen);
    QFETCH(QRectF, visibleFrame);
    QFETCH(QRectF, expected);
    QCOMPARE(PanelPlacement::initialFrame(hasScreen ? std::optional(visibleFrame) : std::nullopt),
             expected);
}

void TestStealthWindow::placementOnRealScreen()
{
    // Xvfb without a window manager: the whole 1920 x 1080 screen is available.
    QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1920, 1080));
    QCOMPARE(window()->geometry(), QRect(1920 - 480 - 24, 24, 480, 620));
    // Window geometry counts y downward, so the rule's 256 for no screen becomes 900 - 256 - 620 =
    // 24 here.
    QCOMPARE(StealthWindowController::initialGeometry(nullptr), QRect(936, 24, 480, 620));
}

void TestStealthWindow::windowManagerHints()
{
    const QString states = xprop(window(), u"_NET_WM_STATE"_s);
    for (const char *state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                              "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        QVERIFY2(states.contains(QLatin1StringView(state)), qPrintable(states));
    // 4294967295 is 0xFFFFFFFF, the value that means all desktops.
    QVERIFY(xprop(window(), u"_NET_WM_DESKTOP"_s).contains(u"4294967295"_s));
    QVERIFY(xprop(window(), u"WM_NORMAL_HINTS"_s).contains(u"minimum size: 320 by 260"_s));
    QVERIFY(window()->flags().testFlag(Qt::FramelessWindowHint));
}

void TestStealthWindow::followsOverlayVisible()
{
    AppState &state = *AppState::shared();
    state.setIsOverlayVisible(false);
    QTRY_VERIFY(!window()->isVisible());
    // WM_STATE is written by a window manager. Without one the property is missing, and the second
    // condition holds.
    QVERIFY(xprop(window(), u"WM_STATE"_s).contains(u"Withdrawn"_s) ||
            !xprop(window(), u"WM_STATE"_s).contains(u"Normal"_s));
    state.setIsOverlayVisible(true);
    QTRY_VERIFY(window()->isExposed());
    // Shown in front without taking the keyboard from whatever the user was in.
    QVERIFY(QGuiApplication::focusWindow() != window());
    // A window manager may drop _NET_WM_STATE when a window is withdrawn, so it is checked again
    // after the panel returns.
    QVERIFY(xprop(window(), u"_NET_WM_STATE"_s).contains(u"_NET_WM_STATE_ABOVE"_s));
}

void TestStealthWindow::clickThroughPassesClicks()
{
    AppState &state = *AppState::shared();
    auto *hide = window()->rootObject()->findChild<QQuickItem *>(u"hideButton"_s);
    QVERIFY(hide);
    const QPoint target = window()->mapToGlobal(
        hide->mapToScene(QPointF(hide->width() / 2, hide->height() / 2)).toPoint());

    // No HotkeyManager runs in this test, so the exit is declared by hand before click-through is
    // requested. The flag stays set for the later tests that switch click-through on.
    state.setHasClickThroughExit(true);
    state.setIsClickThrough(true);
    QVERIFY(window()->ignoresMouseEvents());
    QVERIFY(!window()->canBecomeKey());
    // Runs the event loop so that the new input state can reach the server before another process
    // clicks.
    QTest::qWait(100);
    clickAt(target);
    QTest::qWait(300);
    QVERIFY(state.isOverlayVisible()); // the click went through to the desktop

    state.setIsClickThrough(false);
    QVERIFY(window()->canBecomeKey());
    QTest::qWait(100);
    // The same point now hides the panel, which shows that the earlier click missed because of
    // click-through and not because of wrong coordinates.
    clickAt(target);
    QTRY_VERIFY(!state.isOverlayVisible());
    QTRY_VERIFY(!window()->isVisible());
    state.setIsOverlayVisible(true);
}

// Collapsed, the panel is its header card: glass only behind the card, transparent and
// click-through elsewhere; expanding gives the whole panel back.
void TestStealthWindow::collapsedPanelIsTheHeaderCard()
{
    QQuickItem *overlay = window()->rootObject()->findChild<QQuickItem *>(u"overlayView"_s);
    QQuickItem *card = window()->rootObject()->findChild<QQuickItem *>(u"card"_s);
    QVERIFY(overlay && card);
    const QRect whole(QPoint(0, 0), window()->size());
    QCOMPARE(inputShape(window()), QList<QRect>{whole});

    overlay->setProperty("isCollapsed", true);
    QTRY_VERIFY(card->height() < 80);
    // Rounded up to whole pixels, so a card 56.5 high would give a shape 57 high and keep its last
    // partial row.
    const QRect header(0, 0, qCeil(card->width()), qCeil(card->height()));
    QTRY_COMPARE(inputShape(window()), QList<QRect>{header});
    // KWin blurs behind the card only.
    QVERIFY(xprop(window(), u"_KDE_NET_WM_BLUR_BEHIND_REGION"_s)
                .contains(u"= 0, 0, %1, %2"_s.arg(header.width()).arg(header.height())));
    const QImage drawn = window()->grabWindow();
    QVERIFY(qAlpha(drawn.pixel(header.center())) > 0);
    // Samples just under the card, the left side at half height and the far corner; for a 480 x
    // 620 panel the last is (477, 617).
    for (const QPoint below : {QPoint(header.center().x(), header.bottom() + 4),
                               QPoint(10, whole.height() / 2), whole.bottomRight() - QPoint(2, 2)})
        QCOMPARE(qAlpha(drawn.pixel(below)), 0);

    // Click-through on and off again keeps the card's shape.
    AppState::shared()->setIsClickThrough(true);
    // An empty list is the fully click-through shape, so switching back must restore the header
    // rectangle and not the whole window.
    QTRY_COMPARE(inputShape(window()), QList<QRect>{});
    AppState::shared()->setIsClickThrough(false);
    QTRY_COMPARE(inputShape(window()), QList<QRect>{header});

    overlay->setProperty("isCollapsed", false);
    QTRY_COMPARE(card->height(), qreal(whole.height()));
    QTRY_COMPARE(inputShape(window()), QList<QRect>{whole});
    QVERIFY(!xprop(window(), u"_KDE_NET_WM_BLUR_BEHIND_REGION"_s).contains(u"= 0, 0"_s));
}

// A tooltip shows while the pointer is on its control, and not after the panel was
// hidden or made click-through under it (the X server sends no leave then).
void TestStealthWindow::tooltipsLeaveWithThePointer()
{
    AppState &state = *AppState::shared();
    auto *snip = window()->rootObject()->findChild<QQuickItem *>(u"snipButton"_s);
    QVERIFY(snip);
    const QPoint onSnip = window()->mapToGlobal(
        snip->mapToScene(QPointF(snip->width() / 2, snip->height() / 2)).toPoint());
    const auto moveTo = [](QPoint global) {
        run(u"xdotool"_s, {u"mousemove"_s, QString::number(global.x()), QString::number(global.y())});
    };

    // The tooltip is made when it is first to show.
    moveTo(onSnip);
    QObject *tip = nullptr;
    // The assignment is inside the polled expression, so the lookup repeats until the tooltip
    // exists and tip then points to it.
    QTRY_VERIFY((tip = window()->rootObject()->findChild<QObject *>(u"snipToolTip"_s)));
    QTRY_VERIFY(tip->property("visible").toBool());
    state.setIsOverlayVisible(false);
    QTRY_VERIFY(!window()->isVisible());
    // Moved while the panel is hidden, so the panel sees no pointer motion. The point (5, 5) is
    // well outside it, as it starts at x = 1416 on the 1920-wide screen.
    moveTo(QPoint(5, 5));
    state.setIsOverlayVisible(true);
    QTRY_VERIFY(window()->isExposed());
    QTest::qWait(900); // longer than the tooltip's delay
    QVERIFY(!tip->property("visible").toBool());

    moveTo(onSnip);
    QTRY_VERIFY(tip->property("visible").toBool());
    // The pointer stays on the button here, so the tooltip has to close because of the mode change
    // alone.
    state.setIsClickThrough(true);
    QTRY_VERIFY(!tip->property("visible").toBool());
    state.setIsClickThrough(false);
    moveTo(QPoint(5, 5));
}

QTEST_MAIN(TestStealthWindow)
#include "test_stealth_window.moc"
