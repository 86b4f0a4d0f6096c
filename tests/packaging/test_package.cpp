/*
 * Runs the packaging script as a separate process and inspects what it leaves on disk. One test
 * makes a throwaway key pair, packages the build's own version, then follows the result from the
 * archive listing through the manifest to an unpacked bundle that the app's update code verifies.
 * The other asks for a wrong version and expects a refusal with no manifest written. Paths,
 * version and public key come from compile definitions, and each test works in its own temporary
 * folder.
 */
#include "UpdateBundles.h"
#include "services/UpdatePackage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString kPackage = QStringLiteral(MERROW_SOURCE_DIR "/scripts/package");

// Runs scripts/package on this build; the exit code.
int package(const QStringList &arguments)
{
    // The script inherits the test's environment plus the build folder, and its output is
    // forwarded so that a failure can be read in the test log. A script that does not start,
    // crashes or takes longer than two minutes gives -1, which keeps those cases apart from an
    // exit code the script chose itself.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"MERROW_BUILD_DIR"_s, QStringLiteral(MERROW_BUILD_DIR));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(kPackage, arguments);
    if (!process.waitForFinished(120000)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// A file that cannot be opened reads as empty. A missing manifest therefore parses to an empty
// object and fails the version comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// scripts/package on this build: the release a real update installs.
class TestPackage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void packagesTheInstalledBundle()
    {
        QTemporaryDir dir;
        const auto keys = UpdateBundles::makeKeyPair(dir.path(), u"release"_s);
        // The space in the folder name checks that the script copes with such paths.
        const QString out = dir.filePath(u"out dir"_s);
        const QString version = QStringLiteral(MERROW_VERSION);
        QCOMPARE(package({version, keys.secretKeyFile, out}), 0);

        const QString archive = QDir(out).filePath(u"MerrowAI-%1.zip"_s.arg(version));
        QProcess list;
        // -Z1 lists bare entry names, one per line, which is what the split below relies on.
        list.start(u"unzip"_s, {u"-Z1"_s, archive});
        QVERIFY(list.waitForFinished());
        const QStringList entries =
            QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Everything must sit under the one top folder, so unpacking puts nothing beside the
        // bundle.
        for (const QString &entry : entries)
            QVERIFY2(entry.startsWith(u"MerrowAI.app/"_s), qPrintable(entry));
        for (const char *file : {"MANIFEST", "MANIFEST.minisig", "bin/merrow", "bin/merrow-server",
                                 "bin/merrow-relauncher", "bin/merrow-browser",
                                 "lib/merrow/merrow-voice.so",
                                 "share/merrow/update-key.pub",
                                 "share/applications/merrow.desktop"})
            QVERIFY2(entries.contains(u"MerrowAI.app/"_s + QLatin1StringView(file)), file);

        const QJsonObject manifest = QJsonDocument::fromJson(readAll(QDir(out).filePath(u"manifest.json"_s))).object();
        QCOMPARE(manifest.value(u"latest_version"_s).toString(), version);
        QCOMPARE(manifest.value(u"download_url"_s).toString(),
                 u"http://127.0.0.1:8787/v1/app/download?file=MerrowAI-%1.zip"_s.arg(version));

        // Unpacked as the app unpacks it, the bundle passes the app's own verification
        // with the signing key, and carries the build's configured key.
        const QString unpacked = dir.filePath(u"unpacked"_s);
        // unpack gives a false value when it succeeds, hence the negation.
        QVERIFY(!UpdatePackage::unpack(archive, unpacked));
        const QString bundle = QDir(unpacked).filePath(u"MerrowAI.app"_s);
        // The key passed in is the public half of the pair that signed the package. The key
        // shipped inside the bundle is the build's configured one, so it is compared separately
        // below.
        QCOMPARE(UpdatePackage::verificationFailure(bundle, keys.publicKeyFile), std::nullopt);
        QCOMPARE(readAll(QDir(bundle).filePath(u"share/merrow/update-key.pub"_s)),
                 readAll(QStringLiteral(MERROW_UPDATE_PUBLIC_KEY)));
    }

    void refusesAVersionOtherThanTheBuilds()
    {
        QTemporaryDir dir;
        const auto keys = UpdateBundles::makeKeyPair(dir.path(), u"release"_s);
        // Exactly 1 is expected, so a crash or timeout, which package() reports as -1, does not
        // pass for a refusal.
        QCOMPARE(package({u"999.0"_s, keys.secretKeyFile, dir.path()}), 1);
        QVERIFY(!QFile::exists(dir.filePath(u"manifest.json"_s)));
    }
};

QTEST_GUILESS_MAIN(TestPackage)
#include "test_package.moc"
