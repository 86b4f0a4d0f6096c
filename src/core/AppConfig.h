#pragma once

#include <QSettings>
#include <QString>

// Installation-level addresses; read from the settings store's "Config" group when
// present there, never written, so a first start leaves only the state keys behind.
struct AppConfig {
    QString backendBaseURL = QStringLiteral("http://127.0.0.1:8787");
    QString backendToken; // sent as a bearer token when set
    QString companionURL; // empty: the backend address + "/"
    QString retiredCompanionHost = QStringLiteral("netlify");
    QString webStartURL = QStringLiteral("https://www.google.com/");

    static AppConfig load(const QSettings &settings);
    QString defaultCompanionURL() const;
};
