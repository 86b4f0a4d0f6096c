#pragma once

#include "AIMode.h"
#include "AppConfig.h"
#include "HUDTab.h"
#include "MessageRoles.h"
#include "RelaySink.h"

#include <QImage>
#include <QObject>
#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

// The one observable store of HUD state and user settings. Every assignment notifies
// (even with an unchanged value) and persisted properties are saved at once.
class AppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString assignedProvider READ assignedProvider WRITE setAssignedProvider NOTIFY
                   assignedProviderChanged)
    Q_PROPERTY(MerrowTypes::HUDTab selectedTab READ selectedTab WRITE setSelectedTab NOTIFY
                   selectedTabChanged)
    Q_PROPERTY(bool isShowingSettings READ isShowingSettings WRITE setIsShowingSettings NOTIFY
                   isShowingSettingsChanged)
    Q_PROPERTY(
        QString currentWebURL READ currentWebURL WRITE setCurrentWebURL NOTIFY currentWebURLChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE
                   setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(bool isOverlayVisible READ isOverlayVisible WRITE setIsOverlayVisible NOTIFY
                   isOverlayVisibleChanged)
    Q_PROPERTY(double overlayOpacity READ overlayOpacity WRITE setOverlayOpacity NOTIFY
                   overlayOpacityChanged)
    Q_PROPERTY(bool isClickThrough READ isClickThrough WRITE setIsClickThrough NOTIFY
                   isClickThroughChanged)
    Q_PROPERTY(bool isVoiceListening READ isVoiceListening WRITE setIsVoiceListening NOTIFY
                   isVoiceListeningChanged)
    Q_PROPERTY(QString liveVoiceTranscript READ liveVoiceTranscript WRITE setLiveVoiceTranscript
                   NOTIFY liveVoiceTranscriptChanged)
    Q_PROPERTY(QString voiceNotice READ voiceNotice WRITE setVoiceNotice NOTIFY voiceNoticeChanged)
    Q_PROPERTY(QString voiceInputDevice READ voiceInputDevice WRITE setVoiceInputDevice NOTIFY
                   voiceInputDeviceChanged)
    Q_PROPERTY(bool prefersProviderTranscription READ prefersProviderTranscription WRITE
                   setPrefersProviderTranscription NOTIFY prefersProviderTranscriptionChanged)
    Q_PROPERTY(QAbstractListModel *liveChatMessages READ liveChatMessagesModel NOTIFY
                   liveChatMessagesChanged)
    Q_PROPERTY(QImage attachedImage READ attachedImage NOTIFY attachedImageChanged)
    Q_PROPERTY(
        QString attachedImageBase64 READ attachedImageBase64Text NOTIFY attachedImageBase64Changed)
    Q_PROPERTY(bool hasAttachedImage READ hasAttachedImage NOTIFY attachedImageBase64Changed)
    Q_PROPERTY(
        MerrowTypes::AIMode activeMode READ activeMode WRITE setActiveMode NOTIFY activeModeChanged)
    Q_PROPERTY(
        QString customContext READ customContext WRITE setCustomContext NOTIFY customContextChanged)
    Q_PROPERTY(QString customSystemPrompt READ customSystemPrompt WRITE setCustomSystemPrompt NOTIFY
                   customSystemPromptChanged)
    Q_PROPERTY(
        QString selectedModel READ selectedModel WRITE setSelectedModel NOTIFY selectedModelChanged)
    Q_PROPERTY(
        QString systemPrompt READ systemPrompt WRITE setSystemPrompt NOTIFY systemPromptChanged)
    Q_PROPERTY(QString currentStreamingResponse READ currentStreamingResponse WRITE
                   setCurrentStreamingResponse NOTIFY currentStreamingResponseChanged)
    Q_PROPERTY(QString liveRemoteTyping READ liveRemoteTyping WRITE setLiveRemoteTyping NOTIFY
                   liveRemoteTypingChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming WRITE setIsStreaming NOTIFY isStreamingChanged)
    Q_PROPERTY(
        QAbstractListModel *messageHistory READ messageHistoryModel NOTIFY messageHistoryChanged)
    Q_PROPERTY(QString cloudflarePagesURL READ cloudflarePagesURL WRITE setCloudflarePagesURL NOTIFY
                   cloudflarePagesURLChanged)
    Q_PROPERTY(QString roomCode READ roomCode NOTIFY roomCodeChanged)
    Q_PROPERTY(QString pairingLink READ pairingLink NOTIFY pairingLinkChanged)
    // The embedded backend reaches the local network too (the installation's
    // Config/shareOnLocalNetwork, which this writes).
    Q_PROPERTY(bool shareOnLocalNetwork READ shareOnLocalNetwork WRITE setShareOnLocalNetwork
                   NOTIFY configChanged)

public:
    static constexpr double kMinOpacity = 0.15;
    static constexpr double kMaxOpacity = 0.98;

    // Loads the persisted settings (the start-up load) from `settings`, which must
    // outlive the store.
    AppState(QSettings &settings, AppConfig config, QObject *parent = nullptr);
    ~AppState() override;

    // The process-wide instance on the user's settings file.
    static AppState *shared();

    const AppConfig &config() const { return m_config; }
    // The backend's settled address and token (the app's own server may serve elsewhere
    // than configured); a companion page address that followed the backend follows it.
    // Before any service reads the configuration.
    void useBackend(const QString &baseURL, const QString &token);
    QSettings &settings() const { return m_settings; }
    bool shareOnLocalNetwork() const { return m_config.shareOnLocalNetwork; }
    // Stores the choice and loads the config again (with a chat token when sharing); a
    // companion address left at its default follows to the new one.
    void setShareOnLocalNetwork(bool share);

    // The relay client replaces the initial dropping sink; the sink must outlive the store.
    void setRelaySink(RelaySink *sink);
    QString roomCode() const;
    QString pairingLink() const;
    // The relay client's room (code or key) changed, and with it the pairing link.
    void notifyRoomCodeChanged()
    {
        Q_EMIT roomCodeChanged();
        Q_EMIT pairingLinkChanged();
    }

    QString assignedProvider() const { return m_assignedProvider; }
    void setAssignedProvider(const QString &v);
    HUDTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(HUDTab v);
    bool isShowingSettings() const { return m_isShowingSettings; }
    void setIsShowingSettings(bool v);
    QString currentWebURL() const { return m_currentWebURL; }
    void setCurrentWebURL(const QString &v);
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool v);
    bool isOverlayVisible() const { return m_isOverlayVisible; }
    void setIsOverlayVisible(bool v);
    double overlayOpacity() const { return m_overlayOpacity; }
    void setOverlayOpacity(double v);
    bool isClickThrough() const { return m_isClickThrough; }
    // Refused (it stays off) while nothing could turn it off again.
    void setIsClickThrough(bool v);
    // Whether a way back from click-through works (the click-through hotkey is
    // registered). Losing it turns click-through off.
    bool hasClickThroughExit() const { return m_hasClickThroughExit; }
    void setHasClickThroughExit(bool v);
    bool isVoiceListening() const { return m_isVoiceListening; }
    void setIsVoiceListening(bool v);
    QString liveVoiceTranscript() const { return m_liveVoiceTranscript; }
    void setLiveVoiceTranscript(const QString &v);
    // A short line shown in the listening banner's place when listening could not start.
    QString voiceNotice() const { return m_voiceNotice; }
    void setVoiceNotice(const QString &v);
    // The input device's id; empty for the system's default.
    QString voiceInputDevice() const { return m_voiceInputDevice; }
    void setVoiceInputDevice(const QString &v);
    // Whether a spoken question's final text comes from the backend's provider when one
    // is configured, rather than from the offline recogniser alone.
    bool prefersProviderTranscription() const { return m_prefersProviderTranscription; }
    void setPrefersProviderTranscription(bool v);
    const QList<LiveChatMessage> &liveChatMessages() const { return m_liveChatMessages.items(); }
    QAbstractListModel *liveChatMessagesModel() { return &m_liveChatMessages; }
    QImage attachedImage() const { return m_attachedImage; }
    std::optional<QString> attachedImageBase64() const { return m_attachedImageBase64; }
    QString attachedImageBase64Text() const { return m_attachedImageBase64.value_or(QString()); }
    bool hasAttachedImage() const { return m_attachedImageBase64.has_value(); }
    AIMode activeMode() const { return m_activeMode; }
    void setActiveMode(AIMode v);
    QString customContext() const { return m_customContext; }
    void setCustomContext(const QString &v);
    QString customSystemPrompt() const { return m_customSystemPrompt; }
    void setCustomSystemPrompt(const QString &v);
    QString selectedModel() const { return m_selectedModel; }
    void setSelectedModel(const QString &v);
    QString systemPrompt() const { return m_systemPrompt; }
    void setSystemPrompt(const QString &v);
    QString currentStreamingResponse() const { return m_currentStreamingResponse; }
    void setCurrentStreamingResponse(const QString &v);
    QString liveRemoteTyping() const { return m_liveRemoteTyping; }
    void setLiveRemoteTyping(const QString &v);
    bool isStreaming() const { return m_isStreaming; }
    void setIsStreaming(bool v);
    const QList<ChatMessage> &messageHistory() const { return m_messageHistory.items(); }
    QAbstractListModel *messageHistoryModel() { return &m_messageHistory; }
    void appendMessage(ChatMessage message);
    QString cloudflarePagesURL() const { return m_cloudflarePagesURL; }
    void setCloudflarePagesURL(const QString &v);

    Q_INVOKABLE void setMode(MerrowTypes::AIMode mode);
    Q_INVOKABLE void updateContext(const QString &text);
    Q_INVOKABLE void syncDefaultModelForProvider();
    Q_INVOKABLE void openWebURL(const QString &text);
    Q_INVOKABLE void startStream();
    Q_INVOKABLE void appendStreamChunk(const QString &chunk);
    Q_INVOKABLE void finishStream();
    Q_INVOKABLE void adjustOpacity(double delta);
    Q_INVOKABLE void triggerSnipping();
    Q_INVOKABLE void setAttachedImage(const QByteArray &data);
    void setCapturedImage(const QImage &image, const QString &base64);
    Q_INVOKABLE void clearAttachedImage();
    Q_INVOKABLE void clearCapturedImage() { clearAttachedImage(); }
    Q_INVOKABLE void clearAllLocalOnly();
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void addLiveChatMessage(const QString &text, const QString &sender);
    // Empties the phone chat on this side only (the relay room keeps its records).
    Q_INVOKABLE void clearLiveChatMessages();
    Q_INVOKABLE void toggleClickThrough();
    Q_INVOKABLE void toggleOverlayVisibility();
    Q_INVOKABLE void toggleVoiceListening();

Q_SIGNALS:
    void assignedProviderChanged();
    void selectedTabChanged();
    void isShowingSettingsChanged();
    void currentWebURLChanged();
    void hasCompletedOnboardingChanged();
    void isOverlayVisibleChanged();
    void overlayOpacityChanged();
    void isClickThroughChanged();
    void isVoiceListeningChanged();
    void liveVoiceTranscriptChanged();
    void voiceNoticeChanged();
    void voiceInputDeviceChanged();
    void prefersProviderTranscriptionChanged();
    void liveChatMessagesChanged();
    void attachedImageChanged();
    void attachedImageBase64Changed();
    void activeModeChanged();
    void customContextChanged();
    void customSystemPromptChanged();
    void selectedModelChanged();
    void systemPromptChanged();
    void currentStreamingResponseChanged();
    void liveRemoteTypingChanged();
    void isStreamingChanged();
    void messageHistoryChanged();
    void cloudflarePagesURLChanged();
    void roomCodeChanged();
    void pairingLinkChanged();
    void configChanged();

    // Requests for the services that own these jobs.
    void snippingRequested();
    void voiceListeningStartRequested();
    void voiceListeningStopRequested(bool shouldSubmit);

    // Click-through was asked for while nothing could turn it off again.
    void clickThroughRefused();

private:
    void loadPersistedSettings();
    void persist(const QString &property, const QVariant &value);
    void writeUnwritten();
    void sendSettingsUpdate();
    void setAttachment(const QImage &image, std::optional<QString> base64);

    QSettings &m_settings;
    // Values set while loading, written once it is done.
    bool m_isLoading = false;
    QVariantHash m_unwritten;
    AppConfig m_config;
    DroppingRelaySink m_droppingSink;
    RelaySink *m_relay = &m_droppingSink;

    QString m_assignedProvider = QStringLiteral("groq");
    HUDTab m_selectedTab = HUDTab::AiAssistant;
    bool m_isShowingSettings = false;
    QString m_currentWebURL;
    bool m_hasCompletedOnboarding = false;
    bool m_isOverlayVisible = true;
    double m_overlayOpacity = 0.9;
    bool m_isClickThrough = false;
    bool m_hasClickThroughExit = false;
    bool m_isVoiceListening = false;
    QString m_liveVoiceTranscript;
    QString m_voiceNotice;
    QString m_voiceInputDevice;
    bool m_prefersProviderTranscription = true;
    LiveChatMessageListModel m_liveChatMessages;
    QImage m_attachedImage;
    std::optional<QString> m_attachedImageBase64;
    AIMode m_activeMode = AIMode::Viva;
    QString m_customContext;
    QString m_customSystemPrompt;
    QString m_selectedModel = QStringLiteral("openai/gpt-oss-20b");
    QString m_systemPrompt;
    QString m_currentStreamingResponse;
    QString m_liveRemoteTyping;
    bool m_isStreaming = false;
    ChatMessageListModel m_messageHistory;
    QString m_cloudflarePagesURL;
};
