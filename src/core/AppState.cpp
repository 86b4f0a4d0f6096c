/*
 * Keeps the HUD's state, saves the lasting part of it and passes changes on to the interface and
 * the relay. A persisted setter assigns its field, hands the value to persist() and then emits its
 * signal; operations such as setMode() and startStream() combine setters with relay messages.
 * Start-up loading runs through the same setters, with the writes held back until the end. Mode,
 * context and custom prompt together decide the system prompt, and the configuration decides the
 * default companion address, so the order of assignments matters in both places.
 */
#include "AppState.h"

#include "SettingsValues.h"
#include "UserSettingsFile.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
const QString kKeyPrefix = u"MerrowAI_"_s;
// The same text as the initial value of m_selectedModel in the header; the two need to stay equal.
const QString kDefaultModel = u"openai/gpt-oss-20b"_s;
const QString kDefaultGeminiModel = u"gemini-3.5-flash-lite"_s;
} // namespace

// m_config is declared before m_currentWebURL and so is filled first. The start address has to
// come from the member, because the parameter has been moved from by then.
AppState::AppState(QSettings &settings, AppConfig config, QObject *parent)
    : QObject(parent), m_settings(settings), m_config(std::move(config)),
      m_currentWebURL(m_config.webStartURL)
{
    loadPersistedSettings();
}

AppState::~AppState() = default;

AppState *AppState::shared()
{
    // Created on the first call and not deleted here, so the store and the settings it refers to
    // stay in place until the process ends.
    static AppState *instance = [] {
        QSettings *settings = UserSettingsFile::open();
        return new AppState(*settings, AppConfig::loadPreparingSharing(*settings));
    }();
    return instance;
}

void AppState::loadPersistedSettings()
{
    using namespace SettingsValues;
    const auto key = [](const char *name) { return kKeyPrefix + QLatin1StringView(name); };
    // From here until the flag is cleared, persist() only queues what the setters give it.
    m_isLoading = true;

    setHasCompletedOnboarding(readFlag(m_settings, key("hasCompletedOnboarding")).value_or(false));

    if (auto model = readText(m_settings, key("selectedModel")); model && !model->isEmpty())
        setSelectedModel(*model);

    // An absent or out-of-range value leaves the default of 0.9. The range is wider than the one
    // in adjustOpacity(): a stored 0.12 is accepted here and rises to at least 0.15 on the next
    // adjustment.
    if (auto opacity = readReal(m_settings, key("overlayOpacity"));
        opacity && *opacity >= 0.1 && *opacity <= 1.0)
        setOverlayOpacity(*opacity);

    // A raw value that matches no mode leaves the default mode in place.
    if (auto raw = readText(m_settings, key("activeMode")))
        if (auto mode = AIModes::fromRawValue(*raw)) setActiveMode(*mode);
    // After the mode: the context sets the mode's prompt, so the file sees the final one only.
    if (auto context = readText(m_settings, key("customContext"))) setCustomContext(*context);

    if (auto device = readText(m_settings, key("voiceInputDevice"))) setVoiceInputDevice(*device);
    if (auto provider = readFlag(m_settings, key("prefersProviderTranscription")))
        setPrefersProviderTranscription(*provider);

    if (auto prompt = readText(m_settings, key("customSystemPrompt")))
        setCustomSystemPrompt(*prompt);

    const std::optional<QString> storedPrompt = readText(m_settings, key("systemPrompt"));
    // In custom mode the user's own prompt comes first, then the last stored system prompt, then
    // the base prompt. In the other modes the stored prompt is ignored and built again from mode
    // and context.
    if (m_activeMode == AIMode::Custom && !m_customSystemPrompt.trimmed().isEmpty()) {
        setSystemPrompt(m_customSystemPrompt);
    } else if (m_activeMode == AIMode::Custom && storedPrompt && !storedPrompt->isEmpty()) {
        setSystemPrompt(*storedPrompt);
        // The stored prompt also becomes the custom prompt, so that setMode() finds it when the
        // user leaves custom mode and returns.
        setCustomSystemPrompt(*storedPrompt);
    } else {
        setSystemPrompt(AIModes::basePrompt(m_activeMode, m_customContext));
    }

    const std::optional<QString> pages = readText(m_settings, key("cloudflarePagesURL"));
    // A stored plain backend address is the default of an earlier start: it follows the
    // default (which moves to the network address when sharing with the local network).
    const bool storedDefault = pages && *pages == m_config.backendBaseURL + u'/';
    if (pages && !pages->isEmpty() && !pages->contains(m_config.retiredCompanionHost) &&
        !storedDefault)
        setCloudflarePagesURL(*pages);
    else
        setCloudflarePagesURL(m_config.defaultCompanionURL());
    m_isLoading = false;
    writeUnwritten();
}

void AppState::useBackend(const QString &baseURL, const QString &token)
{
    // Has to be worked out before m_config changes: the default is computed from the current
    // backend address, so the old one could not be recognised afterwards.
    const bool pagesFollowBackend = m_cloudflarePagesURL == m_config.defaultCompanionURL();
    m_config.backendBaseURL = baseURL;
    m_config.backendToken = token;
    if (pagesFollowBackend) setCloudflarePagesURL(m_config.defaultCompanionURL());
}

// Loading goes through the setters, some more than once (the prompt follows the mode and
// the context): the last value of each is written when it is done.
void AppState::persist(const QString &property, const QVariant &value)
{
    m_unwritten.insert(kKeyPrefix + property, value);
    if (!m_isLoading) writeUnwritten();
}

// A value the file holds already costs no write (each write locks and flushes the file,
// which takes long on a busy disk).
void AppState::writeUnwritten()
{
    bool wrote = false;
    for (auto it = m_unwritten.cbegin(); it != m_unwritten.cend(); ++it) {
        if (SettingsValues::holds(m_settings, it.key(), it.value())) continue;
        m_settings.setValue(it.key(), it.value());
        wrote = true;
    }
    m_unwritten.clear();
    if (wrote) m_settings.sync();
}

void AppState::setRelaySink(RelaySink *sink)
{
    // m_relay is never null, because a null sink puts the dropping one back; the other methods can
    // therefore call it without a check.
    m_relay = sink ? sink : &m_droppingSink;
    notifyRoomCodeChanged();
}

QString AppState::roomCode() const
{
    return m_relay->roomCode();
}

// The one place the pairing link is built. The key goes in the fragment, which a browser
// never sends to a server, so it cannot end up in a request log.
QString AppState::pairingLink() const
{
    QString link = m_cloudflarePagesURL + u"?room="_s + roomCode();
    if (const QString key = m_relay->roomKey(); !key.isEmpty()) link += u"#key="_s + key;
    return link;
}

void AppState::setShareOnLocalNetwork(bool share)
{
    // Stored first, because the reload below reads the choice back from the settings.
    m_settings.setValue(u"Config/shareOnLocalNetwork"_s, share);
    m_settings.sync();
    // Taken from the old configuration, before the reload replaces it, to tell whether the
    // companion address was still the default.
    const QString previousDefault = m_config.defaultCompanionURL();
    m_config = AppConfig::loadPreparingSharing(m_settings);
    if (m_cloudflarePagesURL == previousDefault)
        setCloudflarePagesURL(m_config.defaultCompanionURL());
    Q_EMIT configChanged();
}

// --- plain properties --------------------------------------------------------------

void AppState::setAssignedProvider(const QString &v)
{
    m_assignedProvider = v;
    Q_EMIT assignedProviderChanged();
    // Runs after the assignment because it reads the new provider; it may replace the selected
    // model.
    syncDefaultModelForProvider();
}

void AppState::setSelectedTab(HUDTab v)
{
    m_selectedTab = v;
    Q_EMIT selectedTabChanged();
}

void AppState::setIsShowingSettings(bool v)
{
    m_isShowingSettings = v;
    Q_EMIT isShowingSettingsChanged();
}

void AppState::setCurrentWebURL(const QString &v)
{
    m_currentWebURL = v;
    Q_EMIT currentWebURLChanged();
}

void AppState::setIsOverlayVisible(bool v)
{
    m_isOverlayVisible = v;
    Q_EMIT isOverlayVisibleChanged();
}

void AppState::setIsClickThrough(bool v)
{
    // An input-transparent HUD with no way back would lock the user out of it.
    const bool refused = v && !m_hasClickThroughExit;
    // The change signal goes out even on a refusal, so a control that already shows "on" can fall
    // back to the real value.
    m_isClickThrough = v && !refused;
    Q_EMIT isClickThroughChanged();
    if (refused) Q_EMIT clickThroughRefused();
}

void AppState::setHasClickThroughExit(bool v)
{
    m_hasClickThroughExit = v;
    // Turning click-through off is never refused, so this works although the exit flag is already
    // false.
    if (!v && m_isClickThrough) setIsClickThrough(false);
}

void AppState::setIsVoiceListening(bool v)
{
    m_isVoiceListening = v;
    Q_EMIT isVoiceListeningChanged();
}

void AppState::setLiveVoiceTranscript(const QString &v)
{
    m_liveVoiceTranscript = v;
    Q_EMIT liveVoiceTranscriptChanged();
}

void AppState::setVoiceNotice(const QString &v)
{
    m_voiceNotice = v;
    Q_EMIT voiceNoticeChanged();
}

void AppState::setCurrentStreamingResponse(const QString &v)
{
    m_currentStreamingResponse = v;
    Q_EMIT currentStreamingResponseChanged();
}

void AppState::setLiveRemoteTyping(const QString &v)
{
    m_liveRemoteTyping = v;
    Q_EMIT liveRemoteTypingChanged();
}

void AppState::setIsStreaming(bool v)
{
    m_isStreaming = v;
    Q_EMIT isStreamingChanged();
}

void AppState::appendMessage(ChatMessage message)
{
    m_messageHistory.append(std::move(message));
    Q_EMIT messageHistoryChanged();
}

// --- persisted properties ------------------------------------------------------------

void AppState::setVoiceInputDevice(const QString &v)
{
    m_voiceInputDevice = v;
    persist(u"voiceInputDevice"_s, v);
    Q_EMIT voiceInputDeviceChanged();
}

void AppState::setPrefersProviderTranscription(bool v)
{
    m_prefersProviderTranscription = v;
    persist(u"prefersProviderTranscription"_s, v);
    Q_EMIT prefersProviderTranscriptionChanged();
}

void AppState::setHasCompletedOnboarding(bool v)
{
    m_hasCompletedOnboarding = v;
    persist(u"hasCompletedOnboarding"_s, v);
    Q_EMIT hasCompletedOnboardingChanged();
}

void AppState::setOverlayOpacity(double v)
{
    m_overlayOpacity = v;
    persist(u"overlayOpacity"_s, v);
    Q_EMIT overlayOpacityChanged();
}

// Changes the mode alone; the system prompt stays as it was until setMode() or a context change
// sets it.
void AppState::setActiveMode(AIMode v)
{
    m_activeMode = v;
    persist(u"activeMode"_s, AIModes::rawValue(v));
    Q_EMIT activeModeChanged();
}

void AppState::setCustomContext(const QString &v)
{
    m_customContext = v;
    persist(u"customContext"_s, v);
    Q_EMIT customContextChanged();
    // In custom mode the prompt is the user's own text, so a new context must not overwrite it.
    if (m_activeMode != AIMode::Custom)
        setSystemPrompt(AIModes::basePrompt(m_activeMode, m_customContext));
}

void AppState::setCustomSystemPrompt(const QString &v)
{
    m_customSystemPrompt = v;
    persist(u"customSystemPrompt"_s, v);
    Q_EMIT customSystemPromptChanged();
}

void AppState::setSelectedModel(const QString &v)
{
    m_selectedModel = v;
    persist(u"selectedModel"_s, v);
    Q_EMIT selectedModelChanged();
}

void AppState::setSystemPrompt(const QString &v)
{
    m_systemPrompt = v;
    persist(u"systemPrompt"_s, v);
    Q_EMIT systemPromptChanged();
}

void AppState::setCloudflarePagesURL(const QString &v)
{
    m_cloudflarePagesURL = v;
    persist(u"cloudflarePagesURL"_s, v);
    Q_EMIT cloudflarePagesURLChanged();
    // The pairing link starts with this address, so it changes too.
    Q_EMIT pairingLinkChanged();
}

// --- operations -------------------------------------------------------------------------

void AppState::sendSettingsUpdate()
{
    // The message carries the prompt alone, so callers have to set the final prompt before calling
    // this.
    m_relay->send({{u"type"_s, u"update_settings"_s}, {u"systemPrompt"_s, m_systemPrompt}});
}

void AppState::setMode(AIMode mode)
{
    setActiveMode(mode);
    // Custom mode with a blank custom prompt falls back to the base prompt, like the other modes.
    if (mode == AIMode::Custom && !m_customSystemPrompt.trimmed().isEmpty())
        setSystemPrompt(m_customSystemPrompt);
    else
        setSystemPrompt(AIModes::basePrompt(mode, m_customContext));
    sendSettingsUpdate();
}

void AppState::updateContext(const QString &text)
{
    setCustomContext(text);
    if (m_activeMode != AIMode::Custom)
        setSystemPrompt(AIModes::basePrompt(m_activeMode, m_customContext));
    sendSettingsUpdate();
}

// Keeps model and provider compatible by the "gemini" prefix, which is matched case-sensitively.
// For "both" a model that is set stays; for "gemini" a model without the prefix is replaced; for
// other providers one with it is. With "groq", "gemini-3.5-flash-lite" becomes
// "openai/gpt-oss-20b".
void AppState::syncDefaultModelForProvider()
{
    const bool isGemini = m_selectedModel.startsWith(u"gemini"_s);
    if (m_assignedProvider == u"both"_s) {
        if (m_selectedModel.isEmpty()) setSelectedModel(kDefaultModel);
    } else if (m_assignedProvider == u"gemini"_s) {
        if (!isGemini) setSelectedModel(kDefaultGeminiModel);
    } else if (isGemini) {
        setSelectedModel(kDefaultModel);
    }
}

void AppState::openWebURL(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    const QString lower = trimmed.toLower();
    const bool hasScheme = lower.startsWith(u"http://"_s) || lower.startsWith(u"https://"_s);
    setCurrentWebURL(hasScheme ? trimmed : u"https://"_s + trimmed);
    setSelectedTab(HUDTab::StealthWeb);
}

void AppState::startStream()
{
    // The old answer is cleared before streaming is switched on, so listeners do not see it as
    // part of the new stream.
    setCurrentStreamingResponse(QString());
    setIsStreaming(true);
    setSelectedTab(HUDTab::AiAssistant);
    m_relay->send({{u"type"_s, u"stream_start"_s}});
}

void AppState::appendStreamChunk(const QString &chunk)
{
    // Appending in place avoids building the whole answer anew for each chunk, so the signal has
    // to be emitted by hand. The relay gets just the new piece.
    m_currentStreamingResponse += chunk;
    Q_EMIT currentStreamingResponseChanged();
    m_relay->send({{u"type"_s, u"stream_chunk"_s}, {u"chunk"_s, chunk}});
}

void AppState::finishStream()
{
    setIsStreaming(false);
    // An empty answer adds no message to the history, but the relay is still told that the stream
    // ended.
    if (!m_currentStreamingResponse.isEmpty()) {
        // The answer grew piece by piece: the history keeps it without the room to grow.
        QString answer = m_currentStreamingResponse;
        answer.squeeze();
        appendMessage(ChatMessage(u"assistant"_s, answer));
        // Cleared only after the history has the answer, so no signal finds it missing from both.
        setCurrentStreamingResponse(QString());
    }
    m_relay->send({{u"type"_s, u"stream_end"_s}});
}

void AppState::adjustOpacity(double delta)
{
    const double v = m_overlayOpacity + delta;
    // From 0.9, a step of 0.1 stops at 0.98; from 0.2, a step of -0.1 stops at 0.15.
    const double clamped = v <= kMinOpacity ? kMinOpacity : std::min(v, kMaxOpacity);
    // Rounding to hundredths keeps floating-point errors from adding up over repeated steps.
    setOverlayOpacity(std::round(clamped * 100.0) / 100.0);
}

void AppState::triggerSnipping()
{
    Q_EMIT snippingRequested();
}

void AppState::setAttachment(const QImage &image, std::optional<QString> base64)
{
    // Both fields are set before either signal, so a listener to one reads a matching pair.
    // hasAttachedImage() depends on the base64 text, not on the image.
    m_attachedImage = image;
    m_attachedImageBase64 = std::move(base64);
    Q_EMIT attachedImageChanged();
    Q_EMIT attachedImageBase64Changed();
}

void AppState::setAttachedImage(const QByteArray &data)
{
    QImage image;
    // Data that cannot be decoded leaves the current attachment untouched.
    if (!image.loadFromData(data) || image.isNull()) return;
    // The original bytes are encoded, not the decoded image, so the file format stays as it was.
    setAttachment(image, QString::fromLatin1(data.toBase64()));
}

void AppState::setCapturedImage(const QImage &image, const QString &base64)
{
    setAttachment(image, base64);
}

void AppState::clearAttachedImage()
{
    setAttachment(QImage(), std::nullopt);
}

void AppState::clearAllLocalOnly()
{
    setCurrentStreamingResponse(QString());
    setLiveRemoteTyping(QString());
    clearAttachedImage();
    m_liveChatMessages.clear();
    Q_EMIT liveChatMessagesChanged();
    m_messageHistory.clear();
    Q_EMIT messageHistoryChanged();
}

void AppState::clearAll()
{
    clearAllLocalOnly();
    // The local state is cleared in either case; an empty room code means there is no room whose
    // messages could be deleted.
    if (!m_relay->roomCode().isEmpty()) m_relay->deleteMessagesFromDatabase();
}

void AppState::addLiveChatMessage(const QString &text, const QString &sender)
{
    m_liveChatMessages.append(LiveChatMessage(sender, text));
    Q_EMIT liveChatMessagesChanged();
    // Only a message from the phone brings the chat tab forward; other senders leave the user's
    // tab alone.
    if (sender == u"mobile"_s) setSelectedTab(HUDTab::LiveChat);
}

void AppState::clearLiveChatMessages()
{
    m_liveChatMessages.clear();
    Q_EMIT liveChatMessagesChanged();
}

void AppState::toggleClickThrough()
{
    // Switching on goes through the setter's check and may be refused.
    setIsClickThrough(!m_isClickThrough);
}

void AppState::toggleOverlayVisibility()
{
    setIsOverlayVisible(!m_isOverlayVisible);
}

void AppState::toggleVoiceListening()
{
    // Only a request goes out here; the flag changes when setIsVoiceListening() is called. The
    // argument true asks for what was heard to be submitted.
    if (m_isVoiceListening)
        Q_EMIT voiceListeningStopRequested(true);
    else
        Q_EMIT voiceListeningStartRequested();
}
