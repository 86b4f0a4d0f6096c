#include "../support/RunningServer.h"
#include "../support/ViewTestHarness.h"
#include "ItemLookup.h"
#include "capture/HotkeyManager.h"
#include "core/AppDelegate.h"
#include "core/AppState.h"
#include "services/GlobalRelaySyncService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <memory>

Q_IMPORT_QML_PLUGIN(MerrowAIPlugin)

using namespace Qt::StringLiterals;

namespace {

// Given to the AppDelegate as its windows. The HUD calls do nothing, and a request for the tour is
// counted, so tourAndQuit() can check it without a real window.
class CountingWindows final : public AppWindows {
public:
    int onboardingShown = 0;
    void orderHudFront() override {}
    void orderHudOut() override {}
    void showOnboarding() override { ++onboardingShown; }
};

// Stands in for the update service: the row reads nothing but these published values.
class UpdateStateStandIn : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable MEMBER updateAvailable NOTIFY changed)
    Q_PROPERTY(QString latestVersion MEMBER latestVersion NOTIFY changed)
    Q_PROPERTY(bool isChecking MEMBER isChecking NOTIFY changed)
    Q_PROPERTY(bool isUpdating MEMBER isUpdating NOTIFY changed)
    Q_PROPERTY(QString updateStatus MEMBER updateStatus NOTIFY changed)
public:
    // Plain assignment from C++ to these members emits no changed(); only a write through the
    // property system does. The values therefore have to be set before the object is handed to the
    // view.
    bool updateAvailable = false;
    QString latestVersion;
    bool isChecking = false;
    bool isUpdating = false;
    QString updateStatus;
    int checks = 0;
    int installs = 0;
    Q_INVOKABLE void checkForUpdates(bool silent)
    {
        // Silent checks are left out of the count, so a check the screen might make by itself
        // cannot be mistaken for a press of the button.
        if (!silent) ++checks;
    }
    Q_INVOKABLE void downloadAndInstallUpdate() { ++installs; }
Q_SIGNALS:
    void changed();
};

// Counts stop() so that tourAndQuit() can tell whether the delegate's shutdown reached its
// service.
class CountingService final : public BackgroundService {
public:
    int stops = 0;
    void start() override {}
    void stop() override { ++stops; }
};

} // namespace

class TestSettingsView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void builtOnlyWhileShown();
    void offeredModels_data();
    void offeredModels();
    void modelNotOfferedLeavesPickerEmpty();
    void opacity();
    void promptEditsBecomeTheCustomPrompt();
    void copyRemoteLinkCopiesThePairingLink();
    void newRoomClearsTheOldRoom();
    void updateRowFollowsTheService_data();
    void updateRowFollowsTheService();
    void backendCardAsksTheBackend();
    void backendCardSharesOnTheLocalNetwork();
    void voiceCardChoosesInputAndTranscription();
    void hotkeyRowsSayWhyKeysAreOff();
    void nothingIsCutAtAnyWidth_data();
    void nothingIsCutAtAnyWidth();
    // Last: it ends the application's event loop.
    void tourAndQuit();

private:
    QQuickItem *find(const QString &name) const { return m_harness.find(name); }
    // Scrolls the settings screen until the item is in view, then presses it.
    void click(QQuickItem *item) const;
    QString textOf(const QString &name) const { return find(name)->property("text").toString(); }
    QJsonArray roomRecords(const QString &room, const QString &key);

    RunningServer m_backend{RunningServer::loopbackOptions()};
    ViewTestHarness m_harness;
    CountingWindows m_windows;
    AbsentBackgroundService m_absent;
    CountingService m_relayService;
    std::unique_ptr<AppDelegate> m_delegate;
    QQuickView *m_view = nullptr;
    AppState *m_state = nullptr;
};

void TestSettingsView::initTestCase()
{
    // The update row shows this version, so the rows of updateRowFollowsTheService_data() expect
    // v1.4.2.
    QGuiApplication::setApplicationVersion(u"1.4.2"_s);
    QSettings settings(m_harness.settingsFile(), QSettings::IniFormat);
    settings.setValue(u"Config/backendBaseURL"_s, QString::fromStdString(m_backend.baseUrl()));
    // Forces the address into the file before the state is first asked for, so that the app finds
    // this test's backend there.
    settings.sync();
    m_state = AppState::shared();
    // The counting service replaces the relay for the delegate alone. The real
    // GlobalRelaySyncService is started by hand below and stopped in cleanupTestCase().
    m_delegate = std::make_unique<AppDelegate>(*m_state, m_windows,
                                               AppDelegate::Services{m_absent, m_relayService, m_absent});
    m_view = m_harness.show(u"OverlayView"_s, {480, 620});
    QVERIFY(m_view);
    // The screen is built only while it is shown, so every lookup of its items depends on this.
    m_state->setIsShowingSettings(true);
    QTRY_VERIFY(find(u"modelPicker"_s));
    GlobalRelaySyncService::shared()->start();
}

void TestSettingsView::click(QQuickItem *item) const
{
    QQuickItem *flickable = nullptr;
    // The loop goes on to the top and keeps the last match, which is the outermost flickable. An
    // item inside a nested one is thus scrolled with the whole screen.
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickFlickable")) flickable = up;
    QVERIFY(flickable);
    const QQuickItem *content = flickable->property("contentItem").value<QQuickItem *>();
    // Measured against the content and not the window, so the value does not depend on how far the
    // screen is scrolled already.
    const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
    // The height left around the item, half of which goes above it to centre it. In a view 500
    // high, an item 40 high at 900 gives 900 - 460 / 2 = 670; with a content height of 1000 that
    // is then held to 500.
    const qreal room = flickable->height() - item->height();
    // Content shorter than the view would give a negative limit, and std::clamp needs a lower
    // bound that is not above the upper one.
    const qreal maxY = std::max(0.0, flickable->property("contentHeight").toReal() - flickable->height());
    flickable->setProperty("contentY", std::clamp(top - room / 2, 0.0, maxY));
    m_harness.click(item);
}

void TestSettingsView::cleanupTestCase()
{
    // Ends the polling begun in initTestCase() while the backend is still there to answer.
    GlobalRelaySyncService::shared()->stop();
}

void TestSettingsView::builtOnlyWhileShown()
{
    m_state->setIsShowingSettings(false);
    QTRY_VERIFY(!find(u"modelPicker"_s));
    // Set while the screen does not exist, so the field can only get the text by reading the state
    // when it is built again.
    m_state->setCloudflarePagesURL(u"https://pages.example/"_s);
    m_state->setIsShowingSettings(true);
    QTRY_VERIFY(find(u"pagesURLField"_s));
    QCOMPARE(textOf(u"pagesURLField"_s), u"https://pages.example/"_s);
}

void TestSettingsView::offeredModels_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QStringList>("models");
    QTest::addColumn<QString>("label");
    const QStringList groq{u"openai/gpt-oss-20b"_s, u"openai/gpt-oss-120b"_s, u"qwen/qwen3.8-27b"_s,
                           u"openai/gpt-oss-safeguard-20b"_s, u"allam-2-7b"_s};
    const QStringList gemini{u"gemini-3.5-flash-lite"_s, u"gemini-3-flash-preview"_s,
                             u"gemini-2.5-pro"_s};
    // With both providers the Groq models come first; the lists are compared in order.
    QTest::newRow("both") << u"both"_s << groq + gemini << u"Model (BOTH):"_s;
    QTest::newRow("gemini") << u"gemini"_s << gemini << u"Model (GEMINI):"_s;
    QTest::newRow("groq") << u"groq"_s << groq << u"Model (GROQ):"_s;
    // This row and the next show the fallback: a provider that is not exactly "both" or "gemini"
    // gets the Groq list. In the last row the label reads like the Gemini one, because it is upper
    // case in any event, but the models differ.
    QTest::newRow("empty") << QString() << groq << u"Model ():"_s;
    QTest::newRow("upper case is another word") << u"GEMINI"_s << groq << u"Model (GEMINI):"_s;
}

void TestSettingsView::offeredModels()
{
    QFETCH(QString, provider);
    QFETCH(QStringList, models);
    QFETCH(QString, label);
    m_state->setAssignedProvider(provider);
    QCOMPARE(find(u"modelPicker"_s)->property("model").toStringList(), models);
    QCOMPARE(textOf(u"modelLabel"_s), label);
}

void TestSettingsView::modelNotOfferedLeavesPickerEmpty()
{
    m_state->setAssignedProvider(u"groq"_s);
    m_state->setSelectedModel(u"gemini-2.5-pro"_s);
    QQuickItem *picker = find(u"modelPicker"_s);
    // An index of -1 means no choice is shown. The picker must not write a model of its own into
    // the state, so the stored one is checked as well.
    QCOMPARE(picker->property("currentIndex").toInt(), -1);
    QCOMPARE(m_state->selectedModel(), u"gemini-2.5-pro"_s);

    // Choosing with the keyboard writes the chosen id and nothing else.
    picker->forceActiveFocus();
    // From -1 the first press goes to index 0 and the second one below to index 1, each writing
    // its model at once.
    QTest::keyClick(m_view, Qt::Key_Down);
    QTRY_COMPARE(m_state->selectedModel(), u"openai/gpt-oss-20b"_s);
    QCOMPARE(m_state->assignedProvider(), u"groq"_s);
    QTest::keyClick(m_view, Qt::Key_Down);
    QTRY_COMPARE(m_state->selectedModel(), u"openai/gpt-oss-120b"_s);
    QCOMPARE(picker->property("currentIndex").toInt(), 1);
}

void TestSettingsView::opacity()
{
    QQuickItem *slider = find(u"opacitySlider"_s);
    QCOMPARE(slider->property("from").toDouble(), 0.15);
    QCOMPARE(slider->property("to").toDouble(), 0.98);
    QCOMPARE(slider->property("stepSize").toDouble(), 0.05);

    m_state->setOverlayOpacity(0.95);
    QCOMPARE(textOf(u"opacityReadout"_s), u"95%"_s);
    // 0.29 * 100 is 28.999... in binary floating point and the readout cuts the fraction off,
    // hence 28% and not 29%.
    m_state->setOverlayOpacity(0.29);
    QCOMPARE(textOf(u"opacityReadout"_s), u"28%"_s);

    // A press at the slider's left end writes at once, before any release.
    const QPointF left = slider->mapToScene(QPointF(2, slider->height() / 2));
    // Press, move and release are sent separately, because the value has to change while the
    // button is still down.
    QTest::mousePress(m_view, Qt::LeftButton, {}, left.toPoint());
    QTRY_COMPARE(m_state->overlayOpacity(), 0.15);
    const QPointF middle = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2));
    QTest::mouseMove(m_view, middle.toPoint());
    // The middle of 0.15 to 0.98 is 0.565. The bounds leave more than one step of 0.05 on either
    // side, for rounding to a step or a pixel.
    QTRY_VERIFY(m_state->overlayOpacity() > 0.5 && m_state->overlayOpacity() < 0.65);
    QTest::mouseRelease(m_view, Qt::LeftButton, {}, middle.toPoint());
    // Cut with int() like the readout, so the two agree for values such as 0.29 as well.
    QCOMPARE(textOf(u"opacityReadout"_s),
             QString::number(int(m_state->overlayOpacity() * 100)) + u"%"_s);
}

void TestSettingsView::promptEditsBecomeTheCustomPrompt()
{
    // Starts from a mode with a prompt of its own, so the test can see the edit switch to Custom
    // and the reset lead back.
    m_state->setMode(AIMode::Viva);
    const QString vivaPrompt = m_state->systemPrompt();
    QVERIFY(!vivaPrompt.isEmpty());
    QQuickItem *editor = find(u"promptEditor"_s);
    QCOMPARE(editor->property("text").toString(), vivaPrompt);

    click(find(u"promptEditorFrame"_s));
    // Selects the whole text, so that typing replaces the old prompt instead of adding to it.
    QTest::keyClick(m_view, Qt::Key_A, Qt::ControlModifier);
    m_harness.type(u"Answer in haiku."_s);
    QTRY_COMPARE(m_state->systemPrompt(), u"Answer in haiku."_s);
    QCOMPARE(m_state->customSystemPrompt(), u"Answer in haiku."_s);
    QCOMPARE(m_state->activeMode(), AIMode::Custom);

    click(find(u"resetPromptButton"_s));
    QCOMPARE(m_state->activeMode(), AIMode::Viva);
    QCOMPARE(m_state->customSystemPrompt(), QString());
    QCOMPARE(m_state->systemPrompt(), vivaPrompt);
    QTRY_COMPARE(editor->property("text").toString(), vivaPrompt);
    // The reset itself is not an edit: the mode stays viva.
    QCOMPARE(m_state->activeMode(), AIMode::Viva);
}

void TestSettingsView::copyRemoteLinkCopiesThePairingLink()
{
    QQuickItem *field = find(u"pagesURLField"_s);
    field->setProperty("text", QString());
    click(field);
    // The spaces at both ends are there to show that the address is stored trimmed.
    m_harness.type(u"  https://phone.example/app  "_s);
    click(find(u"copyRemoteLinkButton"_s));

    QCOMPARE(m_state->cloudflarePagesURL(), u"https://phone.example/app"_s);
    const QString link = QGuiApplication::clipboard()->text();
    QCOMPARE(link, m_state->pairingLink());
    // The room is in the query, which a server sees. The key comes after the #, in the fragment,
    // which browsers do not send with a request.
    QVERIFY(link.startsWith(u"https://phone.example/app?room="_s + m_state->roomCode()));
    QVERIFY(link.contains(u"#key="_s));
    QCOMPARE(textOf(u"copyRemoteLinkText"_s), u"Copied!"_s);
    // Longer than the header chip's confirmation; back after 2 s.
    QTest::qWait(1700);
    QCOMPARE(textOf(u"copyRemoteLinkText"_s), u"Copied!"_s);
    // Waits up to 1.5 s more, which is until about 3.2 s after the click.
    QTRY_COMPARE_WITH_TIMEOUT(textOf(u"copyRemoteLinkText"_s), u"Copy Remote Link"_s, 1500);
}

// Polls the backend directly, as a phone would, so the answer shows what the backend holds and not
// what the app believes. An empty array also results from a timeout or an answer without messages,
// which is why newRoomClearsTheOldRoom() first waits for a record to be there.
QJsonArray TestSettingsView::roomRecords(const QString &room, const QString &key)
{
    QNetworkAccessManager phone;
    QNetworkRequest request(QUrl(QString::fromStdString(m_backend.baseUrl()) +
                                 u"/v1/remote/poll?room="_s + room + u"&after_id=0"_s));
    request.setRawHeader("X-Room-Key", key.toUtf8());
    // Declared after the manager, so it is deleted first; a manager deletes the replies it still
    // owns.
    std::unique_ptr<QNetworkReply> reply(phone.get(request));
    // The wait runs the event loop, without which the reply would not advance.
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000)) return {};
    return QJsonDocument::fromJson(reply->readAll()).object().value(u"messages"_s).toArray();
}

void TestSettingsView::newRoomClearsTheOldRoom()
{
    GlobalRelaySyncService *relay = GlobalRelaySyncService::shared();
    // Both are copied before the button changes them, because the old room can be polled only with
    // its own code and key.
    const QString oldRoom = relay->roomCode();
    const QString oldKey = relay->roomKey();
    // Puts a record into the old room; without one, finding the room empty later would prove
    // nothing.
    relay->sendLiveChatMessageFromMac(u"before the new room"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!roomRecords(oldRoom, oldKey).isEmpty(), 10000);

    click(find(u"newRoomButton"_s));
    QVERIFY(relay->roomCode() != oldRoom);
    QCOMPARE(textOf(u"settingsRoomCode"_s), relay->roomCode());
    QTRY_VERIFY_WITH_TIMEOUT(roomRecords(oldRoom, oldKey).isEmpty(), 10000);
}

// The test's own server has no provider: the card says so, in the backend's words.
void TestSettingsView::backendCardAsksTheBackend()
{
    QQuickItem *card = find(u"backendCard"_s);
    const QString address = QString::fromStdString(m_backend.baseUrl());
    // The text comes from the backend's answer and arrives later, so it is polled. Only its
    // beginning is compared.
    QTRY_VERIFY(card->findChild<QQuickItem *>(u"backendProviders"_s)
                    ->findChild<QQuickItem *>(u"factValue"_s)
                    ->property("text")
                    .toString()
                    .startsWith(u"No model provider"_s));
    // The values are taken by position: the address first, then who runs the backend. The latter
    // is "outside this app" because the test started the server itself.
    const auto values = card->findChildren<QQuickItem *>(u"factValue"_s);
    QCOMPARE(values.first()->property("text").toString(), address);
    QCOMPARE(values.at(1)->property("text").toString(), u"outside this app"_s);
}

// The phone tab's switch: it writes the choice, which the app answers by restarting its
// backend (on the store's config change), and it follows a change made elsewhere.
void TestSettingsView::backendCardSharesOnTheLocalNetwork()
{
    QQuickItem *toggle = find(u"backendShareSwitch"_s);
    QVERIFY(!toggle->property("checked").toBool());
    // Created after the first look at the switch and before the click, so it counts the change
    // made by this one press.
    QSignalSpy configChanges(m_state, &AppState::configChanged);
    click(toggle);
    QVERIFY(m_state->shareOnLocalNetwork());
    QCOMPARE(configChanges.size(), 1);
    // A new QSettings on the same file shows that the choice was written to disk and is not just
    // held in the state.
    QVERIFY(QSettings(m_harness.settingsFile(), QSettings::IniFormat)
                .value(u"Config/shareOnLocalNetwork"_s)
                .toBool());
    QVERIFY(textOf(u"backendShareDetail"_s).contains(u"this network"_s));

    // Switches sharing off from the store's side, which also leaves the later tests with the
    // default they started from.
    m_state->setShareOnLocalNetwork(false);
    QVERIFY(!toggle->property("checked").toBool());
    QCOMPARE(textOf(u"backendShareDetail"_s), u"Only this computer can reach the backend."_s);
}

void TestSettingsView::hotkeyRowsSayWhyKeysAreOff()
{
    HotkeyManager::shared()->startListening(); // offscreen: no hotkey service
    const QList<QQuickItem *> notes = findItems(find(u"hotkeyCard"_s), u"hotkeyUnavailable"_s);
    // The reason has to stand at all nine places in the card. The text compared below depends on
    // running without an X11 display and a desktop portal.
    QCOMPARE(notes.size(), 9);
    for (QQuickItem *note : notes) {
        QVERIFY(note->isVisible());
        QCOMPARE(note->property("text").toString(),
                 u"No X11 display and no desktop portal with global shortcuts"_s);
    }
}

void TestSettingsView::nothingIsCutAtAnyWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("default width") << 480;
    QTest::newRow("narrowest") << 320;
}

// Every text of the screen shows whole, the choices in the pickers included.
void TestSettingsView::nothingIsCutAtAnyWidth()
{
    QFETCH(int, width);
    // Makes the provider choice the one its picker displays, so that this text is measured too.
    m_state->setPrefersProviderTranscription(true);
    m_view->resize(width, 620);
    QTRY_COMPARE(m_view->rootObject()->width(), qreal(width));
    QVERIFY(QQuickTest::qWaitForPolish(m_view));
    QQuickItem *settings = find(u"settingsContent"_s);
    QStringList cut;
    // Collects the visible text items, including those inside controls; inherits() also accepts
    // types derived from QQuickText.
    const QList<QQuickItem *> texts = findItemsWhere(settings, [](QQuickItem *item) {
        return item->inherits("QQuickText") && item->isVisible();
    });
    // Guards the search itself: if it found few texts or none, the list of cut ones would be empty
    // and the test would pass without having looked.
    QVERIFY(texts.size() > 40);
    for (QQuickItem *text : texts)
        if (text->property("truncated").toBool()) cut << text->property("text").toString();
    // Resized before the comparison, because a failing QCOMPARE leaves the function and the next
    // test would get the narrow window. Collecting the cut texts first also names them all in one
    // failure.
    m_view->resize(480, 620);
    QCOMPARE(cut, QStringList());
}

void TestSettingsView::voiceCardChoosesInputAndTranscription()
{
    QQuickItem *inputs = find(u"voiceInputPicker"_s);
    // value(0) yields an empty string for an empty list, so the comparison fails cleanly where an
    // index would be out of range.
    QCOMPARE(inputs->property("model").toStringList().value(0), u"System default"_s);
    // An empty device name stands for the system default, the first entry.
    m_state->setVoiceInputDevice(QString());
    QCOMPARE(inputs->property("currentIndex").toInt(), 0);

    m_state->setPrefersProviderTranscription(true);
    QQuickItem *transcription = find(u"transcriptionPicker"_s);
    QCOMPARE(transcription->property("currentIndex").toInt(), 1);
    transcription->forceActiveFocus();
    // Moves from index 1 to 0, and the state has to follow the keyboard choice.
    QTest::keyClick(m_view, Qt::Key_Up);
    QTRY_VERIFY(!m_state->prefersProviderTranscription());
    QCOMPARE(transcription->property("currentIndex").toInt(), 0);
}

void TestSettingsView::tourAndQuit()
{
    click(find(u"openTourButton"_s));
    QCOMPARE(m_windows.onboardingShown, 1);

    // The application's own loop ends through its normal path, termination hook included.
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate.get(),
            &AppDelegate::applicationWillTerminate);
    // The click is queued for when exec() is running, because a quit requested before the loop
    // starts has no effect.
    QTimer::singleShot(0, this, [this] { click(find(u"quitButton"_s)); });
    // A limit for the case that the button does not end the loop: after 10 s it exits with 1, so
    // the comparison fails instead of the test hanging.
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    // Exactly one stop: the shutdown hook connected above reached the service, and did so once.
    QCOMPARE(m_relayService.stops, 1);
}

void TestSettingsView::updateRowFollowsTheService_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("checking");
    QTest::addColumn<bool>("updating");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("enabled");
    // Shown as the detail as long as the status is empty; any status text takes its place.
    const QString current = u"Current version: v1.4.2"_s;
    QTest::newRow("idle") << false << false << false << QString() << u"Software Updates"_s
                          << current << u"Check Updates"_s << true;
    QTest::newRow("checking") << false << true << false << u"Checking for updates..."_s
                              << u"Software Updates"_s << u"Checking for updates..."_s
                              << u"Checking..."_s << false;
    // After a failed check the button stays enabled, so the user can try again. It is disabled
    // only in the rows that are checking or updating.
    QTest::newRow("failed check") << false << false << false << u"Update check failed: offline"_s
                                  << u"Software Updates"_s << u"Update check failed: offline"_s
                                  << u"Check Updates"_s << true;
    QTest::newRow("available") << true << false << false << QString() << u"Update Available: v2.0.1"_s
                               << current << u"Install v2.0.1"_s << true;
    QTest::newRow("updating") << true << false << true << u"Downloading update..."_s
                              << u"Update Available: v2.0.1"_s << u"Downloading update..."_s
                              << u"Updating..."_s << false;
}

void TestSettingsView::updateRowFollowsTheService()
{
    QFETCH(bool, available);
    QFETCH(bool, checking);
    QFETCH(bool, updating);
    QFETCH(QString, status);
    QFETCH(QString, title);
    QFETCH(QString, detail);
    QFETCH(QString, button);
    QFETCH(bool, enabled);

    UpdateStateStandIn updater;
    updater.updateAvailable = available;
    // Set in every row, also where no update is available, to show that the version appears only
    // together with updateAvailable.
    updater.latestVersion = u"2.0.1"_s;
    updater.isChecking = checking;
    updater.isUpdating = updating;
    updater.updateStatus = status;
    // The updater is a property of the scroll view around the screen, so the test climbs to it
    // from an item it knows.
    QQuickItem *settings = find(u"modelPicker"_s);
    while (settings && !settings->inherits("QQuickScrollView")) settings = settings->parentItem();
    QVERIFY(settings);
    settings->setProperty("updater", QVariant::fromValue<QObject *>(&updater));

    QQuickItem *row = find(u"updateRow"_s);
    QCOMPARE(row->findChild<QQuickItem *>(u"actionTitle"_s)->property("text").toString(), title);
    QCOMPARE(row->findChild<QQuickItem *>(u"actionDetail"_s)->property("text").toString(),
             detail);
    QQuickItem *pressed = find(available ? u"installUpdateButton"_s : u"checkUpdatesButton"_s);
    QVERIFY(pressed->isVisible());
    // Just one of the two buttons may show: install when an update is available, check otherwise.
    QVERIFY(!find(available ? u"checkUpdatesButton"_s : u"installUpdateButton"_s)->isVisible());
    QCOMPARE(pressed->property("text").toString(), button);
    QCOMPARE(pressed->isEnabled(), enabled);
    click(pressed);
    // One press raises one of the two counters, so the sum is 1. On a disabled button the press
    // must do nothing, and the sum stays 0.
    QCOMPARE(updater.checks + updater.installs, enabled ? 1 : 0);
    settings->setProperty("updater", QVariant::fromValue<QObject *>(nullptr));
}

QTEST_MAIN(TestSettingsView)
#include "test_settings_view.moc"
