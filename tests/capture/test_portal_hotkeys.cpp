#include "../support/PrivateSessionBus.h"
#include "../support/StdoutCapture.h"
#include "StandInShortcutsPortal.h"
#include "capture/HotkeyManager.h"
#include "core/AppState.h"
#include "platform/linux/PortalGlobalHotkeys.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The portal back end against a stand-in desktop on a private session bus.
class TestPortalHotkeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void bindsTheTwelve();
    void activatedPerformsTheAction();
    void closedSessionIsReported();
    void stopClosesTheSession();

private:
    bool allRegistered() const;

    // Declared first so that it is destroyed last, after the members that talk over its bus.
    PrivateSessionBus m_daemon;
    QTemporaryDir m_dir;
    std::unique_ptr<StandInShortcutsPortal> m_portal;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<PortalGlobalHotkeys> m_keys;
    std::unique_ptr<HotkeyManager> m_hotkeys;
};

void TestPortalHotkeys::initTestCase()
{
    QVERIFY(!m_daemon.address().isEmpty());
    m_portal = std::make_unique<StandInShortcutsPortal>(
        QDBusConnection::connectToBus(m_daemon.address(), u"desktop"_s));
    QVERIFY(m_portal->isServing());
}

void TestPortalHotkeys::init()
{
    m_settings =
        std::make_unique<QSettings>(m_dir.filePath(u"MerrowAI.ini"_s), QSettings::IniFormat);
    m_state = std::make_unique<AppState>(*m_settings, AppConfig());
    // Qt keeps connections by name, so from the second test on this returns the open "app"
    // connection instead of making another.
    QDBusConnection app = QDBusConnection::connectToBus(m_daemon.address(), u"app"_s);
    QVERIFY(app.isConnected());
    m_keys = std::make_unique<PortalGlobalHotkeys>(app);
    m_hotkeys = std::make_unique<HotkeyManager>(*m_state, *m_keys);
    m_hotkeys->startListening();
    // The portal's answer arrives over the bus, so registration is polled. On a timeout the
    // message shows the reason held for id 1 only.
    QTRY_VERIFY2(allRegistered(), qPrintable(m_hotkeys->registration(1).reason));
}

void TestPortalHotkeys::cleanup()
{
    // The manager was built on *m_keys, so it has to go first.
    m_hotkeys.reset();
    m_keys.reset();
}

bool TestPortalHotkeys::allRegistered() const
{
    for (int id = 1; id <= 12; ++id)
        if (!m_hotkeys->registration(id).registered) return false;
    return true;
}

void TestPortalHotkeys::bindsTheTwelve()
{
    // Each shortcut becomes one string of id, trigger and description, so a single comparison
    // checks the values, their count and their order. Ids 3 and 4 share a description, as do 11
    // and 12: two triggers for one action.
    QStringList bound;
    for (const PortalShortcut &s : m_portal->bound())
        bound << s.id + u' ' + s.properties.value(u"preferred_trigger"_s).toString() + u' ' +
                     s.properties.value(u"description"_s).toString();
    QCOMPARE(bound, (QStringList{
                        u"1 CTRL+ALT+h Show or hide the HUD"_s,
                        u"2 CTRL+ALT+k Clear the conversation"_s,
                        u"3 CTRL+ALT+x Region snip"_s,
                        u"4 CTRL+ALT+s Region snip"_s,
                        u"5 CTRL+ALT+v Start or stop voice listening"_s,
                        u"6 CTRL+ALT+w Open the phone companion"_s,
                        u"7 CTRL+ALT+i Toggle mouse click-through"_s,
                        u"8 CTRL+ALT+Up Raise the HUD's opacity"_s,
                        u"9 CTRL+ALT+Down Lower the HUD's opacity"_s,
                        u"10 CTRL+ALT+comma Open settings"_s,
                        u"11 CTRL+ALT+q Quit Merrow AI"_s,
                        u"12 CTRL+ALT+Escape Quit Merrow AI"_s,
                    }));
    QVERIFY(m_state->hasClickThroughExit());
}

void TestPortalHotkeys::activatedPerformsTheAction()
{
    m_portal->press(u"1"_s);
    QTRY_VERIFY(!m_state->isOverlayVisible());
    // Lowering from 0.2 must end at 0.15, a change of 0.05, whereas the raise from 0.5 in the X11
    // test ends at 0.6.
    m_state->setOverlayOpacity(0.2);
    m_portal->press(u"9"_s);
    QTRY_COMPARE(m_state->overlayOpacity(), 0.15);
    m_portal->press(u"7"_s);
    QTRY_VERIFY(m_state->isClickThrough());
    m_portal->press(u"7"_s);
    QTRY_VERIFY(!m_state->isClickThrough());
}

void TestPortalHotkeys::closedSessionIsReported()
{
    // Turned on beforehand so that losing the shortcuts can be seen to turn it off.
    m_state->setIsClickThrough(true);
    QVERIFY(m_state->isClickThrough());
    StdoutCapture out;
    m_portal->closeSession();
    QTRY_VERIFY(!m_hotkeys->registration(1).registered);
    QCOMPARE(out.lines(), QStringList{u"⚠️ [HotkeyManager] The desktop released the hotkeys: "
                                      u"The desktop closed the shortcuts session"_s});
    for (const QString &reason : m_hotkeys->unavailableReasons())
        QCOMPARE(reason, u"The desktop closed the shortcuts session"_s);
    QVERIFY(!m_state->isClickThrough()); // nothing could turn it off any more
    m_portal->press(u"1"_s);
    // A press that must do nothing gives no event to wait for, hence the fixed wait. Had id 1
    // still worked, the overlay would now be hidden.
    QTest::qWait(200);
    QVERIFY(m_state->isOverlayVisible());
}

void TestPortalHotkeys::stopClosesTheSession()
{
    const int before = m_portal->closedByClient();
    m_hotkeys->stopListening();
    QTRY_COMPARE(m_portal->closedByClient(), before + 1);
    QVERIFY(!m_hotkeys->registration(1).registered);
}

QTEST_GUILESS_MAIN(TestPortalHotkeys)
#include "test_portal_hotkeys.moc"
