/*
 * Drives UpdateService from the version check to the swapped and restarted bundle, once with a
 * good release and once for each way of spoiling it. install_data() pairs a Fault with the status
 * text the user should end up seeing, and install() consults that fault at each stage where it can
 * bite: laying out the installation, building and sealing the release, zipping it, serving it. The
 * order of those stages matters, because some faults must be in place before the seal and others
 * must come after it. The manifest is written last, since it needs the address of whichever server
 * hands out the archive. A spoiled run must leave the installation folder exactly as it was.
 */
#include "LoopbackHttpServer.h"
#include "RunningServer.h"
#include "UpdateBundles.h"
#include "services/UpdateService.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

// The single thing wrong with a run. Everything else stays valid, so the status that comes back
// can be blamed on this fault alone.
enum class Fault {
    None,
    Unsigned,
    // The seal is made with a second key pair, while the bundles still carry the first pair's
    // public key.
    OtherKey,
    TamperedFile,
    ExtraFile,
    MissingFile,
    // The names of this entry and the absolute one are patched into the finished zip by
    // renameEntry().
    ParentEntry,
    AbsoluteEntry,
    LinkToEtc,
    NoBundle,
    CutStream,
    ShortBody,
    UnannouncedCut, // no length and no chunks: the close looks like the end
    // The release is good here; it is the installed copy that sits in a folder called build
    // instead of MerrowAI.app.
    NotInstalledAsBundle,
};

// Renames every occurrence of an entry name inside a zip file (local header and central
// directory alike), the way a hand-made archive could name anything.
void renameEntry(const QString &archive, const QByteArray &from, const QByteArray &to)
{
    // Both names must have the same length. A zip records name lengths and offsets, which this
    // does not adjust, and the file is overwritten in place without being truncated. The callers
    // keep to it: QQ/escaped and ../escaped are 10 bytes each, Qtmp-escaped and /tmp-escaped 12
    // each.
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    QVERIFY(bytes.contains(from));
    bytes.replace(from, to);
    file.seek(0);
    file.write(bytes);
}

} // namespace

// Lets a Fault travel through the data table as a column value and come back out in QFETCH. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Fault)

// The whole road against the real merrow-server: the manifest and the archive it
// serves, an installation folder whose path has spaces, quotes and "$", and the
// relauncher swapping the bundle once the "app" (a stand-in process) has exited.
class TestUpdateInstall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first row, so the keys and the temporary folder are shared by all rows.
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_keys = UpdateBundles::makeKeyPair(m_root.path(), u"test"_s);
        m_otherKeys = UpdateBundles::makeKeyPair(m_root.path(), u"other"_s);
        // The service's work folders land here, where the test can see what is left.
        m_temp = m_root.filePath(u"temp dir"_s);
        QVERIFY(QDir().mkpath(m_temp));
        // Qt looks up TMPDIR for its temporary path on Unix, and child processes inherit it. It
        // has to be set before any UpdateService is created.
        qputenv("TMPDIR", m_temp.toUtf8());
    }

    // Qt Test calls install() once for each row. The column names must match the variable names
    // given to QFETCH there.
    void install_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("status");
        QTest::newRow("good update") << Fault::None << u"Installing & relaunching..."_s;
        QTest::newRow("unsigned") << Fault::Unsigned << u"Update failed: the update is not signed"_s;
        QTest::newRow("signed by another key")
            << Fault::OtherKey << u"Update failed: the update is signed by another key"_s;
        // Complaints about the bundle's content name the file relative to the bundle, hence
        // share/data.txt without MerrowAI.app in front.
        QTest::newRow("tampered file")
            << Fault::TamperedFile
            << u"Update failed: a file does not match the signed manifest: share/data.txt"_s;
        QTest::newRow("extra file")
            << Fault::ExtraFile << u"Update failed: unexpected file in the update: share/extra"_s;
        QTest::newRow("missing file")
            << Fault::MissingFile
            << u"Update failed: a file is missing from the update: share/data.txt"_s;
        // Complaints about archive entries quote the whole entry name, so the bundle folder shows
        // up in this text.
        QTest::newRow("../ entry") << Fault::ParentEntry
                                   << u"Update failed: the archive holds an entry outside its "
                                      "folder: MerrowAI.app/../escaped"_s;
        QTest::newRow("absolute entry")
            << Fault::AbsoluteEntry
            << u"Update failed: the archive holds an entry outside its folder: /tmp-escaped"_s;
        QTest::newRow("symlink to /etc")
            << Fault::LinkToEtc << u"Update failed: a symlink points outside the bundle: etc"_s;
        QTest::newRow("no MerrowAI.app")
            << Fault::NoBundle << u"Invalid update package (MerrowAI.app missing)"_s;
        // This row and the two after it break the transfer in different ways but expect one
        // message: half an archive must be reported as a lost connection, not as a bad package.
        QTest::newRow("download cut off")
            << Fault::CutStream << u"Update failed: The network connection was lost."_s;
        QTest::newRow("download shorter than announced")
            << Fault::ShortBody << u"Update failed: The network connection was lost."_s;
        QTest::newRow("download of no announced length cut off")
            << Fault::UnannouncedCut << u"Update failed: The network connection was lost."_s;
        QTest::newRow("running outside a bundle")
            << Fault::NotInstalledAsBundle << u"Cannot auto-replace outside .app bundle"_s;
    }
    void install()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, status);
        // Lies inside m_root and gets a unique name from the X's, so rows cannot see each other's
        // files.
        QTemporaryDir case_(m_root.filePath(u"case-XXXXXX"_s));
        const QDir dir(case_.path());

        // The installation: version 1.0 in a folder with an awkward path.
        const QString installFolder = dir.filePath(u"Apps it's \"odd\" $HOME"_s);
        const QString installed = QDir(installFolder).filePath(
            fault == Fault::NotInstalledAsBundle ? u"build"_s : u"MerrowAI.app"_s);
        UpdateBundles::makeBundle(installed, u"1.0"_s, m_keys.publicKeyFile);
        // Hashes the whole folder, not just the bundle, so that the comparison after a failed
        // update also covers what lies beside the bundle.
        const QByteArray installedBefore = UpdateBundles::treeHash(installFolder);

        // The release: version 2.0, sealed, then spoiled as the case says, and zipped.
        const QString release = dir.filePath(u"release"_s);
        const QString stage = QDir(release).filePath(u"stage"_s);
        // The NoBundle release is built and sealed like the others; only the name of its top
        // folder is wrong.
        const QString bundleName = fault == Fault::NoBundle ? u"Other.app"_s : u"MerrowAI.app"_s;
        const QString bundle = QDir(stage).filePath(bundleName);
        UpdateBundles::makeBundle(bundle, u"2.0"_s, m_keys.publicKeyFile);
        if (fault == Fault::LinkToEtc)
            fs::create_symlink("/etc", fs::path(QDir(bundle).filePath(u"etc"_s).toStdString()));
        // QQ stands in for the two dots until the archive exists, because a real file named
        // ../escaped would land outside the bundle before zipping.
        if (fault == Fault::ParentEntry) {
            QDir(bundle).mkpath(u"QQ"_s);
            QFile(QDir(bundle).filePath(u"QQ/escaped"_s)).open(QIODevice::WriteOnly);
        }
        // Divides the faults. The symlink and the QQ file above are already there when the bundle
        // is sealed; the changes below hit a bundle that is sealed already, so it no longer agrees
        // with its manifest or loses its signature.
        UpdateBundles::seal(bundle,
                            fault == Fault::OtherKey ? m_otherKeys.secretKeyFile : m_keys.secretKeyFile);
        const QString data = QDir(bundle).filePath(u"share/data.txt"_s);
        if (fault == Fault::Unsigned) QFile::remove(QDir(bundle).filePath(u"MANIFEST.minisig"_s));
        if (fault == Fault::TamperedFile) {
            QFile file(data);
            QVERIFY(file.open(QIODevice::Append));
            file.write("changed\n");
        }
        if (fault == Fault::ExtraFile) QFile::copy(data, QDir(bundle).filePath(u"share/extra"_s));
        if (fault == Fault::MissingFile) QFile::remove(data);
        // Taken after the spoiling, but compared only in the good case, where it is the exact tree
        // the installation must end up with.
        const QByteArray releasedBundle = UpdateBundles::treeHash(bundle);
        QStringList entries{bundleName};
        // This entry sits beside the bundle at the top of the archive, so it has to be listed for
        // zipping separately.
        if (fault == Fault::AbsoluteEntry) {
            QFile(QDir(stage).filePath(u"Qtmp-escaped"_s)).open(QIODevice::WriteOnly);
            entries.append(u"Qtmp-escaped"_s);
        }
        const QString archive = QDir(release).filePath(u"MerrowAI-2.0.zip"_s);
        UpdateBundles::zip(stage, entries, archive);
        if (fault == Fault::ParentEntry) renameEntry(archive, "QQ/escaped", "../escaped");
        if (fault == Fault::AbsoluteEntry) renameEntry(archive, "Qtmp-escaped", "/tmp-escaped");

        // The real server serves the manifest and the archive beside it.
        ServerOptions options = RunningServer::loopbackOptions();
        options.manifestFile = QDir(release).filePath(u"manifest.json"_s).toStdString();
        // Started before the manifest file is written, because the download address inside the
        // manifest contains this server's own address.
        RunningServer server(options);
        QString downloadURL =
            QString::fromStdString(server.baseUrl()) + u"/v1/app/download?file=MerrowAI-2.0.zip"_s;
        // Downloads that break off halfway: a stream the server's engine cuts, and a
        // body shorter than its announced length from a bare socket.
        QFile file(archive);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::string bytes = file.readAll().toStdString();
        std::unique_ptr<LoopbackHttpServer> cutting;
        QTcpServer shortBodies;
        if (fault == Fault::CutStream) {
            cutting = std::make_unique<LoopbackHttpServer>([bytes](Router &router) {
                router.getDeferred("/a.zip", [bytes](const HttpRequest &,
                                                     const std::shared_ptr<HttpReply> &reply) {
                    reply->startStream(HttpResponse{200, "application/zip", {}, {}});
                    // The cut waits for the write's callback, so the first half is handed over
                    // before the stream breaks. The reply is captured to keep it alive until then.
                    reply->write(bytes.substr(0, bytes.size() / 2), [reply](bool) { reply->cutStream(); });
                });
            });
            downloadURL = QString::fromStdString(cutting->baseURL()) + u"/a.zip"_s;
        }
        if (fault == Fault::ShortBody || fault == Fault::UnannouncedCut) {
            QVERIFY(shortBodies.listen(QHostAddress::LocalHost));
            // With a 1000 byte archive, ShortBody announces 1000 and sends 500, so the gap can be
            // measured. The other case announces nothing, and in HTTP/1.1 the close then marks the
            // end of the body.
            const QByteArray length =
                fault == Fault::ShortBody
                    ? "Content-Length: " + QByteArray::number(qsizetype(bytes.size())) + "\r\n"
                    : "Connection: close\r\n";
            connect(&shortBodies, &QTcpServer::newConnection, &shortBodies, [&, length] {
                QTcpSocket *client = shortBodies.nextPendingConnection();
                connect(client, &QTcpSocket::readyRead, client, [client, &bytes, length] {
                    client->write("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n" + length +
                                  "\r\n" + QByteArray::fromStdString(bytes.substr(0, bytes.size() / 2)));
                    // Qt sends what is still buffered before it closes, so the client does receive
                    // the first half.
                    client->disconnectFromHost();
                });
            });
            // The port is chosen by the system, so it can be read only after listen() has
            // succeeded.
            downloadURL = u"http://127.0.0.1:%1/a.zip"_s.arg(shortBodies.serverPort());
        }
        QFile manifest(QString::fromStdString(options.manifestFile.string()));
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write(R"({"latest_version": "2.0", "download_url": ")" + downloadURL.toUtf8() +
                       R"(", "release_notes": "Faster"})");
        // Closing flushes the text to disk; the server must find it complete when the check below
        // asks for it.
        manifest.close();

        // The "app": a process the relauncher waits for; terminating it is the app's quit.
        QProcess app;
        app.start(u"sleep"_s, {u"60"_s});
        QVERIFY(app.waitForStarted());
        // A failed QVERIFY or QCOMPARE returns from the function at once. The guard ends the
        // sleeping process on those paths too.
        const auto endApp = qScopeGuard([&] {
            app.kill();
            app.waitForFinished();
        });
        bool terminated = false;
        QNetworkAccessManager network;
        UpdateService updates(network, QString::fromStdString(server.baseUrl()), u"1.0"_s,
                              {installed, app.processId(), [&] {
                                   terminated = true;
                                   app.kill();
                                   // Waiting reaps the child. A killed but unreaped process keeps
                                   // its process id, and the relauncher would go on seeing the app
                                   // as running.
                                   app.waitForFinished();
                               }});
        const QString marker = dir.filePath(u"marker \"$x\""_s);
        // Set before the installation starts, so that the processes it launches inherit the
        // variable. The quotes and the dollar sign in the value test that the path survives
        // unexpanded.
        qputenv(UpdateBundles::kMarkerVariable, marker.toUtf8());

        QFuture<void> check = updates.checkForUpdates(true);
        // Polls while running the event loop. The network manager and the bare socket server live
        // on this thread, so a blocking wait on the future would stall the very transfer it waits
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(check.isFinished(), 10000);
        QVERIFY(updates.updateAvailable());
        QFuture<void> installation = updates.downloadAndInstallUpdate();
        // Read before the event loop runs again, so this text must be set within the call itself.
        // It holds for every row, as faults show up only later.
        QCOMPARE(updates.updateStatus(), u"Downloading v2.0..."_s);
        QTRY_VERIFY_WITH_TIMEOUT(installation.isFinished(), 20000);
        QCOMPARE(updates.updateStatus(), status);

        if (fault != Fault::None) {
            // After a failure the service must be idle again, must not have asked the app to quit,
            // and must have left the installation untouched.
            QVERIFY(!updates.isUpdating());
            QVERIFY(!terminated);
            QCOMPARE(UpdateBundles::treeHash(installFolder), installedBefore);
            return;
        }
        QVERIFY(updates.isUpdating());
        QVERIFY(terminated);
        // The relauncher starts the new bin/merrow once the swap is done.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
        QFile written(marker);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The marker holds the version of the bundle that was started, which shows that the new
        // program ran and not the old one.
        QCOMPARE(written.readAll(), "2.0");
        QCOMPARE(UpdateBundles::treeHash(installed), releasedBundle);
        // Hidden entries are listed as well, so a backup or half-copied bundle left next to the
        // new one would fail here.
        QCOMPARE(QDir(installFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{u"MerrowAI.app"_s});
        // The work folder is gone, and so is the download.
        QTRY_COMPARE(QDir(m_temp).entryList({u"merrow_*"_s}, QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList());
    }

private:
    // Holds the keys, the temporary folder and the case folders; all of it is deleted along with
    // the test object.
    QTemporaryDir m_root;
    QString m_temp;
    UpdateBundles::KeyPair m_keys;
    UpdateBundles::KeyPair m_otherKeys;
};

// Runs the test with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestUpdateInstall)
#include "test_update_install.moc"
