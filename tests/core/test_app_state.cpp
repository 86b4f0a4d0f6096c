/*
 * Pins down how AppState loads, corrects and stores its settings, and what it passes on to a relay
 * while streaming, changing prompts or clearing. A typical test makes a StoreFixture, optionally
 * writes a settings file, opens it, builds an AppState on it and then checks getters, signal
 * counts, stored keys or the messages caught by a RecordingSink. AppState works on the settings
 * object and the sink it is given, so the order in which these are declared, and so destroyed,
 * matters. Restart tests run two states one after the other on the same file.
 */
#include "core/AppState.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Records what the store hands to the relay.
class RecordingSink final : public RelaySink {
public:
    void send(const QJsonObject &message) override { sent.append(message); }
    QString roomCode() const override { return code; }
    QString roomKey() const override { return key; }
    // Counted apart from sent, so a test can tell a request to delete from an ordinary message.
    void deleteMessagesFromDatabase() override { ++deletes; }
    QList<QJsonObject> sent;
    // Empty means no room, which is how each sink starts; clearAll() and the pairing link depend
    // on it.
    QString code;
    QString key;
    int deletes = 0;
};

// A settings file in a fresh folder, written as a user (or an older release) left it.
struct StoreFixture {
    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    QString path = dir.filePath(u"MerrowAI.ini"_s);

    // Call this before settings(), so that the store finds the text when it opens the file. The
    // file is flushed and closed when f goes out of scope.
    void write(const QString &iniBody)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(iniBody.toUtf8());
    }
    // Each call opens a new store on the same path, which is how a test plays a restart.
    std::unique_ptr<QSettings> settings()
    {
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
};

} // namespace

class TestAppState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartWritesThreeKeys();
    void startupLoad_data();
    void startupLoad();
    void settingsSurviveRestart();
    void anUnchangedStartLeavesTheFile();
    void clickThroughNeedsAWayBack_data();
    void clickThroughNeedsAWayBack();
    void losingTheWayBackEndsClickThrough();
    void storedClickThroughStartsOff();
    void adjustOpacity_data();
    void adjustOpacity();
    void openWebURL_data();
    void openWebURL();
    void streamLifecycle();
    void emptyFinishStillSendsEnd();
    void contextInCustomModeKeepsPrompt();
    void setModeComposesPrompt();
    void liveChatSenderSwitchesTab();
    void syncDefaultModel_data();
    void syncDefaultModel();
    void attachmentRules();
    void clearAll();
    void assignmentAlwaysNotifies();
    void pairingLinkCarriesTheRoomKey();
    void companionPageFollowsAMovedBackend_data();
    void companionPageFollowsAMovedBackend();
    void voiceSettingsSurviveARestart();
};

// With an empty store the defaults hold, yet only three keys are written. Opacity, mode and model
// keep their defaults in memory without being stored.
void TestAppState::firstStartWritesThreeKeys()
{
    StoreFixture fx;
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    QCOMPARE(state.activeMode(), AIMode::Viva);
    QCOMPARE(state.customContext(), QString());
    QCOMPARE(state.systemPrompt(), AIModes::basePrompt(AIMode::Viva, {}));
    QCOMPARE(state.selectedModel(), u"openai/gpt-oss-20b"_s);
    QCOMPARE(state.overlayOpacity(), 0.9);
    QCOMPARE(state.cloudflarePagesURL(), u"http://127.0.0.1:8787/"_s);

    QSettings reread(fx.path, QSettings::IniFormat);
    QStringList keys = reread.allKeys();
    // Sorted so that the comparison does not depend on the order in which the keys are returned.
    keys.sort();
    QCOMPARE(keys, (QStringList{u"MerrowAI_cloudflarePagesURL"_s,
                                u"MerrowAI_hasCompletedOnboarding"_s, u"MerrowAI_systemPrompt"_s}));
    // A missing key would read as an empty string, so comparing text tells a stored false from no
    // entry at all.
    QCOMPARE(reread.value(u"MerrowAI_hasCompletedOnboarding"_s).toString(), u"false"_s);
}

// The mode column holds the number of the AIMode, where 0 is Viva, the default. A null
// customPrompt means that the row does not check it.
void TestAppState::startupLoad_data()
{
    QTest::addColumn<QString>("ini");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("promptStart");
    QTest::addColumn<QString>("customPrompt");
    QTest::addColumn<QString>("pagesURL");
    QTest::addColumn<bool>("onboarded");

    const QString viva = AIModes::basePrompt(AIMode::Viva, {});
    const QString def = u"http://127.0.0.1:8787/"_s;
    // A value out of range is dropped for the default, not moved to the nearest limit: 0.05 gives
    // 0.9, not 0.1. The next rows show that the limits 0.1 and 1.0 themselves are accepted.
    QTest::newRow("opacity too low") << u"[General]\nMerrowAI_overlayOpacity=0.05\n"_s << 0.9 << 0
                                     << viva << QString() << def << false;
    QTest::newRow("opacity too high") << u"[General]\nMerrowAI_overlayOpacity=1.5\n"_s << 0.9 << 0
                                      << viva << QString() << def << false;
    QTest::newRow("opacity 0.1 taken") << u"[General]\nMerrowAI_overlayOpacity=0.1\n"_s << 0.1 << 0
                                       << viva << QString() << def << false;
    QTest::newRow("opacity 1.0 taken") << u"[General]\nMerrowAI_overlayOpacity=1.0\n"_s << 1.0 << 0
                                       << viva << QString() << def << false;
    QTest::newRow("opacity not a number") << u"[General]\nMerrowAI_overlayOpacity=glass\n"_s << 0.9
                                          << 0 << viva << QString() << def << false;
    // Stored mode names differ from the enumerators: "Exec" is AIMode::Meeting here, and "Code" is
    // AIMode::Coding further down.
    QTest::newRow("exec with context")
        << u"[General]\nMerrowAI_activeMode=Exec\nMerrowAI_customContext=Kubernetes\n"_s << 0.9
        << int(AIMode::Meeting) << AIModes::basePrompt(AIMode::Meeting, u"Kubernetes"_s)
        << QString() << def << false;
    // Mode names are matched with their case, so "exec" is unknown and gives Viva.
    QTest::newRow("unknown mode") << u"[General]\nMerrowAI_activeMode=exec\n"_s << 0.9 << 0 << viva
                                  << QString() << def << false;
    // A custom prompt of nothing but spaces counts as missing. The older system prompt then fills
    // both the prompt in use and the custom prompt.
    QTest::newRow("custom falls back to older prompt")
        << u"[General]\nMerrowAI_activeMode=Custom\nMerrowAI_customSystemPrompt=\"   \"\nMerrowAI_systemPrompt=Be terse.\n"_s
        << 0.9 << int(AIMode::Custom) << u"Be terse."_s << u"Be terse."_s << def << false;
    // Spaces matter only when deciding whether the prompt is blank; the text itself keeps them.
    // The stored system prompt "Old" gives way to " Mine ".
    QTest::newRow("custom prompt used untrimmed")
        << u"[General]\nMerrowAI_activeMode=Custom\nMerrowAI_customSystemPrompt=\" Mine \"\nMerrowAI_systemPrompt=Old\n"_s
        << 0.9 << int(AIMode::Custom) << u" Mine "_s << u" Mine "_s << def << false;
    // This one stored host is replaced by the default page, while the next row shows another host
    // being kept.
    QTest::newRow("retired companion host replaced")
        << u"[General]\nMerrowAI_cloudflarePagesURL=https://merrow.netlify.app/\n"_s << 0.9 << 0
        << viva << QString() << def << false;
    QTest::newRow("own companion kept")
        << u"[General]\nMerrowAI_cloudflarePagesURL=https://phone.example.org/\n"_s << 0.9 << 0
        << viva << QString() << u"https://phone.example.org/"_s << false;
    QTest::newRow("onboarding flag") << u"[General]\nMerrowAI_hasCompletedOnboarding=true\n"_s
                                     << 0.9 << 0 << viva << QString() << def << true;
    // QVariant's own conversion would turn the text "maybe" into true, so the flag needs stricter
    // reading than toBool().
    QTest::newRow("onboarding flag garbage")
        << u"[General]\nMerrowAI_hasCompletedOnboarding=maybe\n"_s << 0.9 << 0 << viva << QString()
        << def << false;
    // QSettings reads an unquoted comma in an INI value as a list separator, so "a, b" arrives as
    // a string list. Mode and model must then fall back to their defaults.
    QTest::newRow("list where text belongs")
        << u"[General]\nMerrowAI_activeMode=Viva, Code\nMerrowAI_selectedModel=a, b\n"_s << 0.9 << 0
        << viva << QString() << def << false;
}

void TestAppState::startupLoad()
{
    QFETCH(QString, ini);
    QFETCH(double, opacity);
    QFETCH(int, mode);
    QFETCH(QString, promptStart);
    QFETCH(QString, customPrompt);
    QFETCH(QString, pagesURL);
    QFETCH(bool, onboarded);

    StoreFixture fx;
    fx.write(ini);
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    QCOMPARE(state.overlayOpacity(), opacity);
    QCOMPARE(int(state.activeMode()), mode);
    QCOMPARE(state.systemPrompt(), promptStart);
    // Tests for null, not for empty, so a row could still expect an empty custom prompt.
    if (!customPrompt.isNull()) QCOMPARE(state.customSystemPrompt(), customPrompt);
    QCOMPARE(state.cloudflarePagesURL(), pagesURL);
    QCOMPARE(state.hasCompletedOnboarding(), onboarded);
    // Only the row with a list as its model gets here, and it must end up with the default model.
    if (ini.contains(u"selectedModel"_s)) QCOMPARE(state.selectedModel(), u"openai/gpt-oss-20b"_s);
    // The store always ends up holding what the state holds.
    QSettings reread(fx.path, QSettings::IniFormat);
    QCOMPARE(reread.value(u"MerrowAI_systemPrompt"_s).toString(), state.systemPrompt());
    QCOMPARE(reread.value(u"MerrowAI_cloudflarePagesURL"_s).toString(), state.cloudflarePagesURL());
}

// Changes everything through the setters, lets the first state and its store go at the end of the
// scope, then reads the same file with a second pair.
void TestAppState::settingsSurviveRestart()
{
    StoreFixture fx;
    {
        auto settings = fx.settings();
        AppState state(*settings, AppConfig{});
        state.setMode(AIMode::Coding);
        state.updateContext(u"Rust"_s);
        state.setSelectedModel(u"llama-3.3-70b"_s);
        // From the default 0.9 down to 0.6, the value expected after the restart.
        state.adjustOpacity(-0.3);
        state.setHasCompletedOnboarding(true);
        // The way back must be there first. Without it click-through would be refused and the
        // check after the restart would prove nothing.
        state.setHasClickThroughExit(true);
        state.setIsClickThrough(true);
        state.appendMessage(ChatMessage(u"user"_s, u"q"_s));
    }
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    QCOMPARE(state.activeMode(), AIMode::Coding);
    QCOMPARE(state.customContext(), u"Rust"_s);
    QCOMPARE(state.systemPrompt(), AIModes::basePrompt(AIMode::Coding, u"Rust"_s));
    QCOMPARE(state.selectedModel(), u"llama-3.3-70b"_s);
    QCOMPARE(state.overlayOpacity(), 0.6);
    QVERIFY(state.hasCompletedOnboarding());
    // Click-through and the message history belong to one run only: both were set above and
    // neither may come back.
    QVERIFY(!state.isClickThrough());
    QVERIFY(state.messageHistory().isEmpty());
}

// A start whose settings hold what it would write writes nothing (each write replaces
// the file, seen by a watch on its folder).
void TestAppState::anUnchangedStartLeavesTheFile()
{
    StoreFixture fx;
    // The onboarding flag is written as 1, not true, and the prompt and companion address are left
    // out. The first start below adds what is missing.
    fx.write(u"[General]\nMerrowAI_hasCompletedOnboarding=1\nMerrowAI_overlayOpacity=0.7\n"
             u"MerrowAI_activeMode=Code\nMerrowAI_customContext=Rust\n"_s);
    {
        // This start may write. It has to end before the watch is set up, or its writes would be
        // counted against the second start.
        auto settings = fx.settings();
        AppState state(*settings, AppConfig{});
    }
    // Non-blocking, so that reading with no event waiting returns an error at once and does not
    // hang the test.
    const int watch = inotify_init1(IN_NONBLOCK);
    QVERIFY(watch >= 0);
    // The folder is watched, not the file, because a watch on the file would stay with the old one
    // once it is replaced. IN_MOVED_TO catches a new file being renamed into place.
    QVERIFY(inotify_add_watch(watch, QFile::encodeName(fx.dir.path()).constData(),
                              IN_CREATE | IN_MODIFY | IN_MOVED_TO) >= 0);
    // Reading also takes the waiting events off the queue, so a later call reports only what has
    // happened since.
    const auto written = [watch] {
        char events[4096];
        return ::read(watch, events, sizeof events) > 0;
    };
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    QVERIFY(state.hasCompletedOnboarding());
    QCOMPARE(state.overlayOpacity(), 0.7);
    QCOMPARE(state.activeMode(), AIMode::Coding);
    QCOMPARE(state.systemPrompt(), AIModes::basePrompt(AIMode::Coding, u"Rust"_s));
    QVERIFY(!written());
    state.setOverlayOpacity(0.5);
    // QSettings alone would put off writing until the event loop runs or the store is destroyed.
    // Neither happens here, so the setter itself must have brought the value to disk. It also
    // shows that the watch works, which gives the negative check above its worth.
    QVERIFY(written());
    ::close(watch);
}

void TestAppState::clickThroughNeedsAWayBack_data()
{
    QTest::addColumn<bool>("hasExit");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("refusals");
    QTest::newRow("on without a way back") << false << true << false << 1;
    QTest::newRow("on with a way back") << true << true << true << 0;
    QTest::newRow("off without a way back") << false << false << false << 0;
}

// Asks for click-through once by assignment and once by toggling, with and without a way back.
void TestAppState::clickThroughNeedsAWayBack()
{
    QFETCH(bool, hasExit);
    QFETCH(bool, asked);
    QFETCH(bool, result);
    QFETCH(int, refusals);
    StoreFixture fx;
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    state.setHasClickThroughExit(hasExit);
    QSignalSpy changed(&state, &AppState::isClickThroughChanged);
    QSignalSpy refused(&state, &AppState::clickThroughRefused);
    state.setIsClickThrough(asked);
    QCOMPARE(state.isClickThrough(), result);
    // One change signal comes in each row, even when the request is refused and the value stays
    // false, so whatever shows the state is told to read it again.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(refused.count(), refusals);
    state.toggleClickThrough(); // the phone's and the button's road
    // False in all three rows: the second toggles from on to off, and the other two ask for on
    // without a way back and are refused.
    QCOMPARE(state.isClickThrough(), hasExit && !result);
}

void TestAppState::losingTheWayBackEndsClickThrough()
{
    StoreFixture fx;
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    state.setHasClickThroughExit(true);
    state.setIsClickThrough(true);
    // Created after click-through went on, so it counts only the change that losing the way back
    // forces.
    QSignalSpy changed(&state, &AppState::isClickThroughChanged);
    state.setHasClickThroughExit(false);
    QVERIFY(!state.isClickThrough());
    QCOMPARE(changed.count(), 1);
}

void TestAppState::storedClickThroughStartsOff()
{
    StoreFixture fx;
    fx.write(u"[General]\nMerrowAI_isClickThrough=true\nMerrowAI_hasCompletedOnboarding=true\n"_s);
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    // Shows that the file was really read, so click-through being off comes from a rule and not
    // from a store that failed to load.
    QVERIFY(state.hasCompletedOnboarding());
    QVERIFY(!state.isClickThrough());
    QVERIFY(!state.hasClickThroughExit()); // until the hotkey is registered
}

// Steps are held between 0.15 and 0.98, narrower than the 0.1 to 1.0 accepted at startup. So 0.2 -
// 0.1 gives 0.15, and 0.95 + 0.1 gives 0.98.
void TestAppState::adjustOpacity_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("delta");
    QTest::addColumn<double>("expected");
    QTest::newRow("floor from 0.2") << 0.2 << -0.1 << 0.15;
    QTest::newRow("stays at floor") << 0.15 << -0.1 << 0.15;
    QTest::newRow("ceiling") << 0.95 << 0.1 << 0.98;
    QTest::newRow("exact 0.6") << 0.5 << 0.1 << 0.6;
    // 0.5 + 0.005 is 0.505, halfway between two hundredths, and goes up to 0.51.
    QTest::newRow("rounds half away") << 0.5 << 0.005 << 0.51;
}

void TestAppState::adjustOpacity()
{
    QFETCH(double, start);
    QFETCH(double, delta);
    QFETCH(double, expected);
    StoreFixture fx;
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    state.setOverlayOpacity(start);
    state.adjustOpacity(delta);
    // QCOMPARE allows doubles a tiny relative difference, so 0.6 need not match to the last bit.
    QCOMPARE(state.overlayOpacity(), expected);
    QCOMPARE(settings->value(u"MerrowAI_overlayOpacity"_s).toDouble(), expected);
}

void TestAppState::openWebURL_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected"); // null: nothing changes
    QTest::newRow("bare host keeps case")
        << u"  Example.COM/Path  "_s << u"https://Example.COM/Path"_s;
    QTest::newRow("capital scheme") << u"HTTPS://A.b"_s << u"HTTPS://A.b"_s;
    QTest::newRow("http kept") << u"http://x.org"_s << u"http://x.org"_s;
    QTest::newRow("blank") << u"   \n"_s << QString();
}

void TestAppState::openWebURL()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    StoreFixture fx;
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    const QString before = state.currentWebURL();
    state.openWebURL(input);
    if (expected.isNull()) {
        // Blank input must leave both the address and the tab alone; AiAssistant is the tab a new
        // state starts on.
        QCOMPARE(state.currentWebURL(), before);
        QCOMPARE(state.selectedTab(), HUDTab::AiAssistant);
    } else {
        QCOMPARE(state.currentWebURL(), expected);
        QCOMPARE(state.selectedTab(), HUDTab::StealthWeb);
    }
}

// Follows one answer from start to finish, both in the state and in the messages to the relay.
void TestAppState::streamLifecycle()
{
    StoreFixture fx;
    auto settings = fx.settings();
    RecordingSink sink;
    // Declared after the sink and so destroyed before it: the state is never left holding a
    // pointer to a sink that is gone.
    AppState state(*settings, AppConfig{});
    state.setRelaySink(&sink);
    // A different tab and an old error text are set first, so that startStream() has something to
    // switch and to clear.
    state.setSelectedTab(HUDTab::StealthWeb);
    state.setCurrentStreamingResponse(u"Error: old"_s);

    state.startStream();
    QVERIFY(state.isStreaming());
    QCOMPARE(state.currentStreamingResponse(), QString());
    QCOMPARE(state.selectedTab(), HUDTab::AiAssistant);
    state.appendStreamChunk(u"Hel"_s);
    state.appendStreamChunk(u"lo "_s);
    QCOMPARE(state.currentStreamingResponse(), u"Hello "_s);
    state.finishStream();
    QVERIFY(!state.isStreaming());
    // Finishing moves the collected text into the history as one assistant message, its trailing
    // space included, and empties the buffer.
    QCOMPARE(state.currentStreamingResponse(), QString());
    QCOMPARE(state.messageHistory().size(), 1);
    QCOMPARE(state.messageHistory().first().role, u"assistant"_s);
    QCOMPARE(state.messageHistory().first().content, u"Hello "_s);
    QVERIFY(!state.messageHistory().first().imageBase64);

    // Exactly four: the setters before the stream send nothing, and the end marker does not repeat
    // the text.
    QCOMPARE(sink.sent.size(), 4);
    QCOMPARE(sink.sent[0], (QJsonObject{{u"type"_s, u"stream_start"_s}}));
    QCOMPARE(sink.sent[1], (QJsonObject{{u"type"_s, u"stream_chunk"_s}, {u"chunk"_s, u"Hel"_s}}));
    QCOMPARE(sink.sent[2], (QJsonObject{{u"type"_s, u"stream_chunk"_s}, {u"chunk"_s, u"lo "_s}}));
    QCOMPARE(sink.sent[3], (QJsonObject{{u"type"_s, u"stream_end"_s}}));
}

// A stream without chunks adds no empty message to the history, but the relay still gets its end
// marker, so the other side is not left waiting.
void TestAppState::emptyFinishStillSendsEnd()
{
    StoreFixture fx;
    auto settings = fx.settings();
    RecordingSink sink;
    AppState state(*settings, AppConfig{});
    state.setRelaySink(&sink);
    state.startStream();
    state.finishStream();
    QVERIFY(state.messageHistory().isEmpty());
    QVERIFY(!state.isStreaming());
    QCOMPARE(sink.sent.last(), (QJsonObject{{u"type"_s, u"stream_end"_s}}));
}

void TestAppState::contextInCustomModeKeepsPrompt()
{
    StoreFixture fx;
    auto settings = fx.settings();
    RecordingSink sink;
    AppState state(*settings, AppConfig{});
    state.setRelaySink(&sink);
    state.setCustomSystemPrompt(u"Only haiku."_s);
    state.setMode(AIMode::Custom);
    QCOMPARE(state.systemPrompt(), u"Only haiku."_s);
    // Drops whatever the prompt and mode changes sent, so that the comparison below covers
    // updateContext() alone.
    sink.sent.clear();
    state.updateContext(u"Biology"_s);
    QCOMPARE(state.customContext(), u"Biology"_s);
    QCOMPARE(state.systemPrompt(), u"Only haiku."_s);
    // One message goes out although the prompt has not changed, and it carries the prompt only,
    // not the new context.
    QCOMPARE(sink.sent, (QList<QJsonObject>{{{u"type"_s, u"update_settings"_s},
                                             {u"systemPrompt"_s, u"Only haiku."_s}}}));
}

// The context given in the first mode is carried into the prompt of each later mode.
void TestAppState::setModeComposesPrompt()
{
    StoreFixture fx;
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    state.updateContext(u"Graphs"_s);
    state.setMode(AIMode::Meeting);
    QCOMPARE(state.systemPrompt(), AIModes::basePrompt(AIMode::Meeting, u"Graphs"_s));
    // A blank custom prompt is not used as it stands: custom mode falls back to the composed base
    // prompt, context included.
    state.setCustomSystemPrompt(u"  "_s);
    state.setMode(AIMode::Custom);
    QCOMPARE(state.systemPrompt(), AIModes::basePrompt(AIMode::Custom, u"Graphs"_s));
}

void TestAppState::liveChatSenderSwitchesTab()
{
    StoreFixture fx;
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    // Only a line from the phone brings the chat forward; one from the desktop is added without
    // changing the tab.
    state.addLiveChatMessage(u"from desk"_s, u"mac"_s);
    QCOMPARE(state.selectedTab(), HUDTab::AiAssistant);
    state.addLiveChatMessage(u"from phone"_s, u"mobile"_s);
    QCOMPARE(state.selectedTab(), HUDTab::LiveChat);
    QCOMPARE(state.liveChatMessages().size(), 2);
    // The list and the model made from it must stay in step.
    QCOMPARE(state.liveChatMessagesModel()->rowCount(), 2);
}

// A model counts as Gemini by the start of its name. Provider gemini replaces other models, groq
// replaces Gemini ones, and both accepts either and only fills an empty name.
void TestAppState::syncDefaultModel_data()
{
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("expected");
    QTest::newRow("gemini keeps gemini")
        << u"gemini"_s << u"gemini-3-flash-preview"_s << u"gemini-3-flash-preview"_s;
    QTest::newRow("gemini replaces other")
        << u"gemini"_s << u"llama"_s << u"gemini-3.5-flash-lite"_s;
    QTest::newRow("groq replaces gemini")
        << u"groq"_s << u"gemini-3-flash-preview"_s << u"openai/gpt-oss-20b"_s;
    QTest::newRow("groq keeps other") << u"groq"_s << u"llama"_s << u"llama"_s;
    QTest::newRow("both fills empty") << u"both"_s << QString() << u"openai/gpt-oss-20b"_s;
    QTest::newRow("both keeps gemini") << u"both"_s << u"gemini-x"_s << u"gemini-x"_s;
    // A capitalised provider name leaves the model as it is.
    QTest::newRow("case-sensitive") << u"Gemini"_s << u"Gemini-1"_s << u"Gemini-1"_s;
}

void TestAppState::syncDefaultModel()
{
    QFETCH(QString, provider);
    QFETCH(QString, model);
    QFETCH(QString, expected);
    StoreFixture fx;
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    // Must come before the provider, because assigning the provider is what compares the two.
    state.setSelectedModel(model);
    state.setAssignedProvider(provider); // runs the sync
    QCOMPARE(state.selectedModel(), expected);
}

void TestAppState::attachmentRules()
{
    StoreFixture fx;
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    QSignalSpy spy(&state, &AppState::attachedImageBase64Changed);
    // Bytes that do not decode as an image are dropped without a signal, unlike setters that
    // notify on each assignment.
    state.setAttachedImage("not an image");
    QVERIFY(!state.hasAttachedImage());
    QCOMPARE(spy.count(), 0);

    // A real PNG made in memory, with unequal sides so that swapped width and height would show.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    state.setAttachedImage(png);
    QVERIFY(state.hasAttachedImage());
    QCOMPARE(state.attachedImage().size(), QSize(4, 3));
    // The Base64 text is that of the bytes handed in, so the picture is not encoded anew. The
    // value may be dereferenced here because an image is attached.
    QCOMPARE(*state.attachedImageBase64(), QString::fromLatin1(png.toBase64()));
    state.clearCapturedImage();
    QVERIFY(!state.hasAttachedImage());
    QVERIFY(state.attachedImage().isNull());
}

void TestAppState::clearAll()
{
    StoreFixture fx;
    auto settings = fx.settings();
    RecordingSink sink;
    AppState state(*settings, AppConfig{});
    state.setRelaySink(&sink);
    state.appendMessage(ChatMessage(u"user"_s, u"q"_s));
    state.addLiveChatMessage(u"hi"_s, u"mac"_s);
    state.setLiveRemoteTyping(u"typing"_s);
    state.setIsStreaming(true);
    state.clearAll();
    // The sink is attached but its room code is empty, so clearing stays local.
    QCOMPARE(sink.deletes, 0); // no room, nothing to delete
    QVERIFY(state.messageHistory().isEmpty());
    QVERIFY(state.liveChatMessages().isEmpty());
    QCOMPARE(state.liveRemoteTyping(), QString());
    // Clearing empties the history, chat and typing text but does not stop a running stream.
    QVERIFY(state.isStreaming());
    sink.code = u"4821"_s;
    state.clearAll();
    QCOMPARE(sink.deletes, 1);
    // With a room set, the local variant still asks for no delete, so the count stays at 1.
    state.clearAllLocalOnly();
    QCOMPARE(sink.deletes, 1);
    QVERIFY(sink.sent.isEmpty());
}

void TestAppState::assignmentAlwaysNotifies()
{
    StoreFixture fx;
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    QSignalSpy visible(&state, &AppState::isOverlayVisibleChanged);
    QSignalSpy prompt(&state, &AppState::systemPromptChanged);
    state.setIsOverlayVisible(true);
    state.setIsOverlayVisible(true);
    // Setters notify on each assignment, even of an equal value: two calls with true give two
    // signals.
    QCOMPARE(visible.count(), 2);
    state.setCustomContext(state.customContext());
    QCOMPARE(prompt.count(), 1); // a context assignment outside custom recomposes the prompt
}

void TestAppState::pairingLinkCarriesTheRoomKey()
{
    StoreFixture fx;
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    state.setCloudflarePagesURL(u"http://127.0.0.1:8787/"_s);
    // Without a relay the link still has its room parameter, but empty and with no key part.
    QCOMPARE(state.pairingLink(), u"http://127.0.0.1:8787/?room="_s);

    RecordingSink sink;
    sink.code = u"MRW-4821"_s;
    sink.key = u"k3y_-0123456789abcdefghij"_s;
    QSignalSpy changed(&state, &AppState::roomCodeChanged);
    state.setRelaySink(&sink);
    // Attaching a relay is itself announced as a change of room, since code and key come from it.
    QCOMPARE(changed.count(), 1);
    // The key follows the # sign. Browsers keep that part of an address to themselves and do not
    // send it to the server with the request.
    QCOMPARE(state.pairingLink(),
             u"http://127.0.0.1:8787/?room=MRW-4821#key=k3y_-0123456789abcdefghij"_s);
    // Here the sink is declared after the state and is destroyed first, so the state must let go
    // of it before the test ends.
    state.setRelaySink(nullptr);
}

void TestAppState::companionPageFollowsAMovedBackend_data()
{
    QTest::addColumn<QString>("pages"); // empty: the default
    QTest::addColumn<QString>("expected");
    QTest::newRow("default page") << QString() << u"http://127.0.0.1:40123/"_s;
    QTest::newRow("page of its own")
        << u"https://phone.example.org/"_s << u"https://phone.example.org/"_s;
}

// Moves the backend at run time. The default companion page follows it to port 40123, while a page
// the user stored stays.
void TestAppState::companionPageFollowsAMovedBackend()
{
    QFETCH(QString, pages);
    QFETCH(QString, expected);
    StoreFixture fx;
    if (!pages.isEmpty()) fx.write(u"[General]\nMerrowAI_cloudflarePagesURL="_s + pages + u'\n');
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    QSignalSpy linkChanged(&state, &AppState::pairingLinkChanged);
    state.useBackend(u"http://127.0.0.1:40123"_s, u"t0ken"_s);
    QCOMPARE(state.config().backendBaseURL, u"http://127.0.0.1:40123"_s);
    QCOMPARE(state.config().backendToken, u"t0ken"_s);
    QCOMPARE(state.cloudflarePagesURL(), expected);
    // The link signal must come exactly when the page moved: with the default page the spy may not
    // be empty, with a stored page it must be.
    QCOMPARE(linkChanged.isEmpty(), !pages.isEmpty());
}

void TestAppState::voiceSettingsSurviveARestart()
{
    StoreFixture fx;
    {
        auto settings = fx.settings();
        AppState state(*settings, AppConfig{});
        QCOMPARE(state.voiceInputDevice(), QString());
        QVERIFY(state.prefersProviderTranscription());
        state.setVoiceInputDevice(u"speakers.monitor"_s);
        state.setPrefersProviderTranscription(false);
        // Belongs to the running session: it is set together with the stored values, yet must be
        // empty after the restart.
        state.setVoiceNotice(u"No microphone or other audio input found"_s);
    }
    auto settings = fx.settings();
    AppState state(*settings, AppConfig{});
    QCOMPARE(state.voiceInputDevice(), u"speakers.monitor"_s);
    QVERIFY(!state.prefersProviderTranscription());
    QCOMPARE(state.voiceNotice(), QString());
}

// Runs under a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestAppState)
#include "test_app_state.moc"
