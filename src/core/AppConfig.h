#pragma once

#include "WebBookmark.h"

#include <QSettings>
#include <QString>

// Installation-level addresses; read from the settings store's "Config" group when
// present there, never written, so a first start leaves only the state keys behind.
struct AppConfig {
    QString backendBaseURL = QStringLiteral("http://127.0.0.1:8787");
    // The configured address, when the app's own server had to move away from it (another
    // user's server held it) and backendBaseURL is where ours serves instead; else empty.
    QString backendStandsFor;
    QString backendToken; // sent as a bearer token when set
    QString companionURL; // empty: the backend address + "/"
    QString retiredCompanionHost = QStringLiteral("netlify");
    QString webStartURL = QStringLiteral("https://www.google.com/");
    // The browser searches on this host; its bookmarks' addresses are "bookmark" + title.
    QString webSearchHost = QStringLiteral("www.google.com");
    QList<WebBookmark> webBookmarks = WebBookmarks::defaults();
    // The embedded merrow-server also listens on the local network, so a phone on the
    // same network can open the companion page; its chat endpoint then needs the token.
    bool shareOnLocalNetwork = false;

    static AppConfig load(const QSettings &settings);
    // Loads, and when sharing a loopback backend on the local network without a token,
    // makes one and stores it beside the other settings (so app and server agree on it).
    static AppConfig loadPreparingSharing(QSettings &settings);
    // Remembers that the app's own server serves `ownBaseURL` in place of the configured
    // address, for this and later starts.
    static void rememberOwnBackend(QSettings &settings, const AppConfig &config,
                                   const QString &ownBaseURL);
    // companionURL, else the backend address + "/", on this machine's network address
    // when the embedded backend is shared with the local network.
    QString defaultCompanionURL() const;
    bool isLoopbackBackend() const;
    // This machine's IPv4 address on its local network, empty without one.
    static QString localNetworkAddress();
};
