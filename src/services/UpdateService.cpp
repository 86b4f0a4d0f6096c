/*
 * Asks the backend for a newer version and, on request, downloads it, has it verified and hands it
 * to the relauncher, reporting through property setters that notify the interface. checkForUpdates
 * stores the offered version and address, which downloadAndInstallUpdate reads, so a check that
 * found an offer has to come first. A complete download goes to install, where a failing step ends
 * in failInstallation and the last step asks the application to quit. The returned futures carry
 * no result or error; the outcome is in the properties.
 */
#include "UpdateService.h"

#include "BackendTransport.h"
#include "SharedNetwork.h"
#include "UpdatePackage.h"
#include "VersionManifest.h"
#include "core/AppState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPromise>
#include <QTemporaryFile>
#include <QUuid>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Without an announced length the close may look like the end (and Qt can finish a
// chunked body cut mid-way as complete): the archive's own end record tells.
bool cutWithoutLength(const QNetworkReply &reply, const QFile &download)
{
    // endsAsZip opens the file again by its name, so the download must be flushed before this is
    // called.
    return !reply.header(QNetworkRequest::ContentLengthHeader).isValid() &&
           !UpdatePackage::endsAsZip(download.fileName());
}

} // namespace

UpdateService::UpdateService(QNetworkAccessManager &network, QString apiBase,
                             QString currentVersion, Installation installation, QObject *parent)
    : QObject(parent), m_network(network), m_apiBase(std::move(apiBase)),
      m_currentVersion(currentVersion.isEmpty() ? u"1.0.0"_s : std::move(currentVersion)),
      m_installation(std::move(installation))
{
}

UpdateService *UpdateService::shared()
{
    static UpdateService *instance = [] {
        AppState *state = AppState::shared();
        // The program sits in bin/, so the bundle is one folder up. cleanPath resolves the "..":
        // "MerrowAI.app/bin/.." becomes "MerrowAI.app", and install() needs that ".app" at the end
        // of the path.
        const Installation running{QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                    u"/.."_s),
                                   QCoreApplication::applicationPid(), &QCoreApplication::quit};
        return new UpdateService(sharedNetworkAccess(), state->config().backendBaseURL,
                                 QCoreApplication::applicationVersion(), running, state);
    }();
    return instance;
}

QFuture<void> UpdateService::checkForUpdates(bool silent)
{
    // The reply's handler finishes the promise after this function has returned, so both share it.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    setIsChecking(true);
    if (!silent) setUpdateStatus(u"Checking for updates..."_s);

    const auto address = backendAddress(m_apiBase, u"/v1/app/version");
    if (!address) {
        setIsChecking(false);
        promise->finish();
        return promise->future();
    }
    QNetworkRequest request(*address);
    request.setTransferTimeout(int(std::chrono::milliseconds(kCheckTimeout).count()));
    QNetworkReply *reply = m_network.get(request);
    // With `this` as context the handler is dropped if the service is destroyed before the reply
    // ends.
    connect(reply, &QNetworkReply::finished, this, [this, reply, silent, promise] {
        reply->deleteLater();
        // Any HTTP answer is read as a manifest; only a missing answer is a failure.
        if (isTransportFailure(*reply)) {
            // An offer found by an earlier check stays in place, as a failed check says nothing
            // about it.
            setIsChecking(false);
            if (!silent) setUpdateStatus(u"Update check failed"_s);
            promise->finish();
            return;
        }
        const VersionManifest manifest = VersionManifest::parse(reply->readAll());
        setIsChecking(false);
        // An offer needs an address as well as a higher version. An error page parses to version
        // "1.0.0" without an address, so it reads as no update.
        if (!manifest.downloadURL.isEmpty() &&
            compareVersions(manifest.latestVersion, m_currentVersion) > 0) {
            // The details are set before updateAvailable, so whoever reacts to that signal already
            // reads the new version, address and notes.
            setLatestVersion(manifest.latestVersion);
            setDownloadURL(manifest.downloadURL);
            setReleaseNotes(manifest.releaseNotes);
            setUpdateAvailable(true);
            setUpdateStatus(u"Update v"_s + manifest.latestVersion + u" available"_s);
        } else {
            setUpdateAvailable(false);
            if (!silent)
                setUpdateStatus(u"You're on the latest version (v"_s + m_currentVersion + u')');
        }
        promise->finish();
    });
    return promise->future();
}

QFuture<void> UpdateService::downloadAndInstallUpdate()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Strict mode refuses a malformed address instead of repairing it, and a relative one names no
    // server. In these cases the call ends without touching isUpdating or the status.
    const QUrl address(m_downloadURL, QUrl::StrictMode);
    if (m_downloadURL.isEmpty() || !address.isValid() || address.isRelative()) {
        promise->finish();
        return promise->future();
    }
    setIsUpdating(true);
    setUpdateStatus(u"Downloading v"_s + m_latestVersion + u"..."_s);

    // The handlers below hold the file through the shared pointer. When the last of them goes with
    // the reply, QTemporaryFile deletes whatever still lies under its name.
    auto download = std::make_shared<QTemporaryFile>(QDir::temp().filePath(u"merrow_download_XXXXXX"_s));
    if (!download->open()) {
        failInstallation(u"Update failed: "_s + download->errorString());
        promise->finish();
        return promise->future();
    }
    QNetworkRequest request(address);
    request.setTransferTimeout(int(std::chrono::milliseconds(kDownloadStallTimeout).count()));
    QNetworkReply *reply = m_network.get(request);
    // Writing each piece as it arrives keeps the archive out of memory.
    connect(reply, &QNetworkReply::readyRead, download.get(),
            [reply, download] { download->write(reply->readAll()); });
    connect(reply, &QNetworkReply::finished, this, [this, reply, download, promise] {
        reply->deleteLater();
        // Takes what is still buffered in the reply, so that the size compared below is complete.
        download->write(reply->readAll());
        // The order of these tests matters: a transport error explains a short file better than
        // its size does, and the flush has to precede the length and zip checks, which look at the
        // file on disk.
        if (isTransportFailure(*reply)) {
            failInstallation(u"Update failed: "_s + transportError(*reply).description);
        } else if (!download->flush()) {
            failInstallation(u"Update failed: "_s + download->errorString());
        } else if (bodyBrokeOff(*reply, download->size()) || cutWithoutLength(*reply, *download)) {
            failInstallation(u"Update failed: "_s + connectionLost().description);
        } else {
            // install() works synchronously, so `download` still exists while its file is moved
            // away.
            install(download->fileName());
        }
        promise->finish();
    });
    return promise->future();
}

// Blocks until the archive is unpacked and verified. The running bundle is only read here: the new
// one is prepared in a work folder, and replacing is left to the relauncher.
void UpdateService::install(const QString &archive)
{
    // A new identifier for each attempt keeps leftovers of an earlier one out of this bundle.
    const QString workDir = QDir::temp().filePath(
        u"merrow_update_"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // Renaming takes the file away from the name that QTemporaryFile would delete, so the archive
    // survives the end of the download.
    const QString zip = QDir(workDir).filePath(u"MerrowAI.zip"_s);
    if (!QDir().mkpath(workDir) || !QFile::rename(archive, zip))
        return failInstallation(u"Update failed: Cannot move the download into "_s + workDir);

    setUpdateStatus(u"Extracting update..."_s);
    if (auto failure = UpdatePackage::escapingEntry(zip))
        return failInstallation(u"Update failed: "_s + *failure);
    if (auto failure = UpdatePackage::unpack(zip, workDir))
        return failInstallation(u"Update failed: "_s + *failure);
    // unpack() reports only that unzip could not start, so a damaged archive first shows here, as
    // a missing bundle folder, or later in the verification.
    const QString bundle = QDir(workDir).filePath(QLatin1StringView(UpdatePackage::kBundleName));
    if (!QFileInfo(bundle).isDir())
        return failInstallation(u"Invalid update package (MerrowAI.app missing)"_s);

    const QDir running(m_installation.bundlePath);
    // A program started from a plain build folder has no bundle to replace and stops here, before
    // verification.
    if (!m_installation.bundlePath.endsWith(u".app"_s))
        return failInstallation(u"Cannot auto-replace outside .app bundle"_s);
    // The key comes from the running installation, not from the unpacked bundle: a key delivered
    // with the update could only confirm itself.
    if (auto failure = UpdatePackage::verificationFailure(
            bundle, running.filePath(QLatin1StringView(UpdatePackage::kPublicKeyPath))))
        return failInstallation(u"Update failed: "_s + *failure);

    setUpdateStatus(u"Installing & relaunching..."_s);
    // Paths travel as separate arguments, never spliced into a command line.
    QProcess relauncher;
    // The relauncher also comes from the running bundle. It takes its arguments by position: the
    // bundle to replace, the new bundle, the work folder and the process to wait for.
    relauncher.setProgram(running.filePath(QLatin1StringView(UpdatePackage::kRelauncherPath)));
    relauncher.setArguments({m_installation.bundlePath, bundle, workDir,
                             QString::number(m_installation.processId)});
    // It has to be detached, because it must outlive this process.
    if (!relauncher.startDetached())
        return failInstallation(u"Update failed: "_s + relauncher.errorString());
    // isUpdating stays true on this path, as the application is about to end.
    m_installation.terminate();
}

void UpdateService::failInstallation(const QString &status)
{
    // Clearing the flag first means that a listener to the status already sees the update as over.
    setIsUpdating(false);
    setUpdateStatus(status);
}

// Every assignment notifies, as in AppState, even when the value stays.
void UpdateService::setUpdateAvailable(bool value)
{
    // The value is stored before the signal, here and in the setters below, because listeners read
    // it back through the getter.
    m_updateAvailable = value;
    Q_EMIT updateAvailableChanged();
}

void UpdateService::setLatestVersion(const QString &value)
{
    m_latestVersion = value;
    Q_EMIT latestVersionChanged();
}

void UpdateService::setDownloadURL(const QString &value)
{
    m_downloadURL = value;
    Q_EMIT downloadURLChanged();
}

void UpdateService::setReleaseNotes(const QString &value)
{
    m_releaseNotes = value;
    Q_EMIT releaseNotesChanged();
}

void UpdateService::setIsChecking(bool value)
{
    m_isChecking = value;
    Q_EMIT isCheckingChanged();
}

void UpdateService::setIsUpdating(bool value)
{
    m_isUpdating = value;
    Q_EMIT isUpdatingChanged();
}

void UpdateService::setUpdateStatus(const QString &value)
{
    m_updateStatus = value;
    Q_EMIT updateStatusChanged();
}
