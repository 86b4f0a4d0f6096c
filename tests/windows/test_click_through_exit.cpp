/*
 * Checks on a live X11 display that the panel's click-through mode can be left by a global hotkey,
 * and that the mode is refused when another client holds that hotkey. Both tests share one window,
 * one HotkeyManager and the AppState singleton, so the state is put back between them. Each test
 * settles who owns the hotkey first, then clicks panel buttons and reads the result from AppState
 * and the window.
 */
#include "../support/SecondX11Client.h"
#include "../support/TypedInput.h"
#include "capture/HotkeyManager.h"
#include "core/AppState.h"
#include "platform/WindowSystem.h"
#include "platform/linux/X11GlobalHotkeys.h"
#include "windows/StealthWindowController.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <xcb/xcb.h>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

// The HUD never becomes input-transparent without a working way back: the real panel,
// the real X11 hotkeys and real pointer clicks.
class TestClickThroughExit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void hotkeyTurnsClickThroughOff();
    void refusedWhileTheHotkeyIsTaken();

private:
    QPoint centreOf(const QString &objectName) const;
    StealthWindow *window() const { return m_controller->window(); }

    QTemporaryDir m_config;
    QQmlEngine *m_engine = nullptr;
    StealthWindowController *m_controller = nullptr;
    X11GlobalHotkeys m_keys;
    std::unique_ptr<HotkeyManager> m_hotkeys;
    SecondX11Client m_other;
};

void TestClickThroughExit::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    // Set ahead of the first AppState::shared() call here, so that settings looked up under
    // XDG_CONFIG_HOME land in the temporary directory.
    qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    m_engine = new QQmlEngine(this);
    m_engine->addImportPath(u"qrc:/"_s);
    m_controller =
        new StealthWindowController(*AppState::shared(), m_engine, WindowSystem::platform(),
                                    QGuiApplication::primaryScreen(), this);
    m_hotkeys = std::make_unique<HotkeyManager>(*AppState::shared(), m_keys);
    QTRY_VERIFY(window()->isExposed());
}

// Both tests end by hiding the panel, and the next one needs it on screen to click it. Dropping
// the other client's grabs frees the combination for a later startListening().
void TestClickThroughExit::cleanup()
{
    m_hotkeys->stopListening();
    m_other.ungrabAll();
    AppState::shared()->setIsOverlayVisible(true);
    QTRY_VERIFY(window()->isExposed());
}

// Maps the item's middle to scene and then screen coordinates. An unknown name gives QPoint(0, 0).
QPoint TestClickThroughExit::centreOf(const QString &objectName) const
{
    auto *item = window()->rootObject()->findChild<QQuickItem *>(objectName);
    if (!item) return {};
    return window()->mapToGlobal(
        item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
}

void TestClickThroughExit::hotkeyTurnsClickThroughOff()
{
    AppState &state = *AppState::shared();
    m_hotkeys->startListening();
    // Registration 7 and physicalHotkeys().at(6) are the same hotkey: one counts from 1, the other
    // from 0.
    QVERIFY(m_hotkeys->registration(7).registered);

    QVERIFY(clickAt(centreOf(u"clickThroughButton"_s)));
    QTRY_VERIFY(state.isClickThrough());
    QTRY_VERIFY(window()->ignoresMouseEvents());
    QVERIFY(clickAt(centreOf(u"hideButton"_s)));
    // Nothing happening cannot be polled for, so a wrongly delivered click gets a fixed time to
    // hide the panel.
    QTest::qWait(300);
    QVERIFY(state.isOverlayVisible()); // the click went through to the desktop

    QVERIFY(m_other.takeFocus()); // the user is in another application
    QVERIFY(pressWithControlAlt(physicalHotkeys().at(6)));
    QTRY_VERIFY(!state.isClickThrough());
    QTRY_VERIFY(!window()->ignoresMouseEvents());
    QVERIFY(clickAt(centreOf(u"hideButton"_s)));
    QTRY_VERIFY(!state.isOverlayVisible()); // the HUD has its clicks back
}

void TestClickThroughExit::refusedWhileTheHotkeyIsTaken()
{
    AppState &state = *AppState::shared();
    // Must come before startListening(): X11 gives a key and modifier combination to one client at
    // a time, so the later grab fails.
    QVERIFY(m_other.grab(physicalHotkeys().at(6).keycode, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    m_hotkeys->startListening();
    QVERIFY(!m_hotkeys->registration(7).registered);

    QVERIFY(clickAt(centreOf(u"clickThroughButton"_s)));
    auto *notice = window()->rootObject()->findChild<QQuickItem *>(u"clickThroughNotice"_s);
    // Waiting for the notice first proves the click was handled, so the two checks below do not
    // pass merely by running early.
    QTRY_VERIFY(notice->isVisible());
    QVERIFY(!state.isClickThrough());
    QVERIFY(!window()->ignoresMouseEvents());
    QVERIFY(clickAt(centreOf(u"hideButton"_s)));
    QTRY_VERIFY(!state.isOverlayVisible());
}

QTEST_MAIN(TestClickThroughExit)
#include "test_click_through_exit.moc"
