#pragma once

#include "core/BackgroundService.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>

class QNetworkAccessManager;

// Keeps the installed application current: asks the backend for the newest version and
// reports through its own observable properties, which the settings screen shows.
// Everything runs on the main thread; only network waits leave it.
class UpdateService : public QObject, public BackgroundService {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY latestVersionChanged)
    Q_PROPERTY(QString downloadURL READ downloadURL NOTIFY downloadURLChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY releaseNotesChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY isCheckingChanged)
    Q_PROPERTY(bool isUpdating READ isUpdating NOTIFY isUpdatingChanged)
    Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY updateStatusChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)

public:
    static constexpr std::chrono::seconds kCheckTimeout{30};
    // The download gives up after this long without receiving anything.
    static constexpr std::chrono::seconds kDownloadStallTimeout{60};

    // The running installation that an update replaces.
    struct Installation {
        QString bundlePath; // the folder around bin/: MerrowAI.app when installed
        qint64 processId;   // the relauncher waits until this process has exited
        std::function<void()> terminate; // the ordinary application termination
    };

    // `currentVersion` is the running program's version; empty reads as "1.0.0".
    UpdateService(QNetworkAccessManager &network, QString apiBase, QString currentVersion,
                  Installation installation, QObject *parent = nullptr);

    // The process-wide instance: the configured backend, the application's version.
    static UpdateService *shared();

    // Asks the backend for the newest version. A silent check shows no status unless it
    // finds an update. Completes when the check has ended; never fails.
    Q_INVOKABLE QFuture<void> checkForUpdates(bool silent);

    // Downloads the offered archive, unpacks and verifies it in a fresh work folder,
    // starts the relauncher that swaps it in once this process has exited, and
    // terminates. Failures end in updateStatus; never fails otherwise.
    Q_INVOKABLE QFuture<void> downloadAndInstallUpdate();

    // Start-up's silent check.
    void start() override { checkForUpdates(true); }
    void stop() override {}

    bool updateAvailable() const { return m_updateAvailable; }
    QString latestVersion() const { return m_latestVersion; }
    QString downloadURL() const { return m_downloadURL; }
    QString releaseNotes() const { return m_releaseNotes; }
    bool isChecking() const { return m_isChecking; }
    bool isUpdating() const { return m_isUpdating; }
    QString updateStatus() const { return m_updateStatus; }
    QString currentVersion() const { return m_currentVersion; }

Q_SIGNALS:
    void updateAvailableChanged();
    void latestVersionChanged();
    void downloadURLChanged();
    void releaseNotesChanged();
    void isCheckingChanged();
    void isUpdatingChanged();
    void updateStatusChanged();

private:
    void install(const QString &archive);
    void failInstallation(const QString &status);

    void setUpdateAvailable(bool value);
    void setLatestVersion(const QString &value);
    void setDownloadURL(const QString &value);
    void setReleaseNotes(const QString &value);
    void setIsChecking(bool value);
    void setIsUpdating(bool value);
    void setUpdateStatus(const QString &value);

    QNetworkAccessManager &m_network;
    QString m_apiBase;
    QString m_currentVersion;
    Installation m_installation;

    bool m_updateAvailable = false;
    QString m_latestVersion;
    QString m_downloadURL;
    QString m_releaseNotes;
    bool m_isChecking = false;
    bool m_isUpdating = false;
    QString m_updateStatus;
};
