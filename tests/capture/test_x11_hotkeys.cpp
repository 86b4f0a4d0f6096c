/*
 * Sends real key presses to an X server and checks that X11GlobalHotkeys reports them to
 * HotkeyManager while another client's window has the focus. That second client also grabs keys
 * itself, before listening to cause a conflict and after it to show that they are free again. One
 * X11GlobalHotkeys serves the whole run, while the store and the manager are new for each test, so
 * each test must end by releasing its grabs. Keyboard layout and lock keys belong to the X server
 * and outlast a test unless they are put back.
 */
#include "../support/OpenedAddresses.h"
#include "../support/SecondX11Client.h"
#include "../support/StdoutCapture.h"
#include "../support/TypedInput.h"
#include "capture/HotkeyManager.h"
#include "core/AppState.h"
#include "platform/linux/X11GlobalHotkeys.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace {

// In the usual X modifier map Mod1 is Alt and Mod2 is NumLock.
constexpr uint16_t kControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr uint16_t kNumLock = XCB_MOD_MASK_2;

// Changes the layout of the whole X server. A program that cannot be started gives a negative code
// and so counts as a failure too.
bool loadLayout(const QString &layout)
{
    return QProcess::execute(u"setxkbmap"_s, {layout}) == 0;
}

// No key counts as success. Calling it twice with the same key restores the lock.
bool toggleLock(const QString &lockKey)
{
    return lockKey.isEmpty() || QProcess::execute(u"xdotool"_s, {u"key"_s, lockKey}) == 0;
}

} // namespace

class TestX11Hotkeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void everyCombinationFiresWhileAnotherWindowHasFocus_data();
    void everyCombinationFiresWhileAnotherWindowHasFocus();
    void pressActsOnTheStore();
    void takenCombinationFailsAlone();
    void stopReleasesEveryGrab();

private:
    // Presses each key in turn; the ids that fired, in order.
    QList<int> pressEach(const QList<PhysicalKey> &keys);

    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AppState> m_state;
    std::unique_ptr<X11GlobalHotkeys> m_keys;
    std::unique_ptr<HotkeyManager> m_hotkeys;
    OpenedAddresses m_opened;
    SecondX11Client m_other;
};

void TestX11Hotkeys::initTestCase()
{
    // The grabs need an X server, so any other Qt platform fails the run here.
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    QVERIFY(m_other.isConnected());
    m_keys = std::make_unique<X11GlobalHotkeys>();
}

// Each test on a fresh store: the presses act on it.
void TestX11Hotkeys::init()
{
    m_settings =
        std::make_unique<QSettings>(m_dir.filePath(u"MerrowAI.ini"_s), QSettings::IniFormat);
    m_state = std::make_unique<AppState>(*m_settings, AppConfig());
    m_hotkeys = std::make_unique<HotkeyManager>(*m_state, *m_keys);
}

void TestX11Hotkeys::cleanup()
{
    m_hotkeys->stopListening();
    m_hotkeys.reset();
    m_state.reset();
    // Without this the combination grabbed by takenCombinationFailsAlone would stay taken for the
    // tests after it.
    m_other.ungrabAll();
    QVERIFY(loadLayout(u"us"_s));
}

QList<int> TestX11Hotkeys::pressEach(const QList<PhysicalKey> &keys)
{
    QSignalSpy fired(m_keys.get(), &GlobalHotkeys::activated);
    for (const PhysicalKey &key : keys) {
        // Waiting for each key before the next keeps the ids in the order of the presses. A press
        // that cannot be sent gives an empty list, which no caller expects.
        const qsizetype before = fired.count();
        if (!pressWithControlAlt(key)) return {};
        // A key that does not fire shows as a gap after the wait.
        QTest::qWaitFor([&] { return fired.count() > before; }, 1000);
    }
    QList<int> ids;
    for (const QList<QVariant> &args : fired)
        ids.append(args.first().toInt());
    return ids;
}

void TestX11Hotkeys::everyCombinationFiresWhileAnotherWindowHasFocus_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("lockKey");
    QTest::newRow("us") << u"us"_s << QString();
    QTest::newRow("de") << u"de"_s << QString();
    QTest::newRow("fr: Q, W and comma type other letters there") << u"fr"_s << QString();
    // X matches a grab against the exact modifier state, in which a lock counts as a modifier, so
    // a grab for Control and Alt alone would miss these presses.
    QTest::newRow("us with CapsLock on") << u"us"_s << u"Caps_Lock"_s;
    QTest::newRow("de with NumLock on") << u"de"_s << u"Num_Lock"_s;
}

void TestX11Hotkeys::everyCombinationFiresWhileAnotherWindowHasFocus()
{
    QFETCH(QString, layout);
    QFETCH(QString, lockKey);
    // Loaded before listening starts, so the keys are grabbed under the layout being tested.
    QVERIFY(loadLayout(layout));
    QVERIFY(m_other.takeFocus());
    m_hotkeys->startListening();
    for (int id = 1; id <= 12; ++id)
        QVERIFY2(m_hotkeys->registration(id).registered, qPrintable(QString::number(id)));

    QVERIFY(toggleLock(lockKey));
    const QList<int> ids = pressEach(physicalHotkeys());
    // Switched back before the comparison, because a failing QCOMPARE leaves the function and the
    // lock would stay on.
    QVERIFY(toggleLock(lockKey));
    QCOMPARE(ids, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

void TestX11Hotkeys::pressActsOnTheStore()
{
    QVERIFY(m_other.takeFocus());
    m_hotkeys->startListening();
    // The list is in id order, so index 0 is id 1, 7 is id 8 and 5 is id 6.
    const PhysicalKey &h = physicalHotkeys().at(0), &up = physicalHotkeys().at(7),
                      &w = physicalHotkeys().at(5);
    QVERIFY(m_state->isOverlayVisible());
    QVERIFY(pressWithControlAlt(h));
    QTRY_VERIFY(!m_state->isOverlayVisible());
    QVERIFY(pressWithControlAlt(h));
    QTRY_VERIFY(m_state->isOverlayVisible());

    m_state->setOverlayOpacity(0.5);
    QVERIFY(pressWithControlAlt(up));
    QTRY_COMPARE(m_state->overlayOpacity(), 0.6);

    // Earlier tests may have opened the link as well, so only the increase is checked.
    const qsizetype opened = m_opened.urls.size();
    QVERIFY(pressWithControlAlt(w));
    QTRY_COMPARE(m_opened.urls.size(), opened + 1);
    QCOMPARE(m_opened.urls.last().toString(), m_state->pairingLink());
}

void TestX11Hotkeys::takenCombinationFailsAlone()
{
    const PhysicalKey &k = physicalHotkeys().at(1);
    QVERIFY(m_other.grab(k.keycode, kControlAlt));
    QVERIFY(m_other.takeFocus());
    StdoutCapture out;
    m_hotkeys->startListening();
    // The 10 is X's Access error, given when another client already holds the combination. The
    // single line shows that the other eleven ids registered without complaint.
    QCOMPARE(out.lines(),
             QStringList{u"⚠️ [HotkeyManager] Failed to register hotkey id 2: 10"_s});
    QVERIFY(!m_hotkeys->registration(2).registered);
    QVERIFY(!m_hotkeys->unavailableReasons().at(1).isEmpty());
    for (int id : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
        QVERIFY(m_hotkeys->registration(id).registered);

    QCOMPARE(pressEach(physicalHotkeys()), (QList<int>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

void TestX11Hotkeys::stopReleasesEveryGrab()
{
    m_hotkeys->startListening();
    m_hotkeys->startListening(); // the second call first releases the first
    QVERIFY(m_other.takeFocus());
    // One press must give one id, so starting twice has not doubled the reports.
    QCOMPARE(pressEach({physicalHotkeys().at(0)}), QList<int>{1});
    QVERIFY(pressWithControlAlt(physicalHotkeys().at(0))); // and back
    QTRY_VERIFY(m_state->isOverlayVisible());

    m_hotkeys->stopListening();
    for (int id = 1; id <= 12; ++id)
        QVERIFY(!m_hotkeys->registration(id).registered);
    // X refuses a grab that another client holds, so success here proves the release. Each key is
    // tried with no lock, CapsLock, NumLock and both, since each of these is a separate grab.
    for (const PhysicalKey &key : physicalHotkeys())
        for (const uint16_t locks : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), kNumLock,
                                     uint16_t(kNumLock | XCB_MOD_MASK_LOCK)})
            QVERIFY2(m_other.grab(key.keycode, kControlAlt | locks), key.name);
}

QTEST_MAIN(TestX11Hotkeys)
#include "test_x11_hotkeys.moc"
