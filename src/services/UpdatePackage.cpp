#include "UpdatePackage.h"

#include "BundleManifest.h"
#include "MinisignSignature.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace {

const QString kUnzip = u"/usr/bin/unzip"_s;

std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

} // namespace

namespace UpdatePackage {

std::optional<QString> escapingEntry(const QString &archive)
{
    QProcess list;
    list.start(kUnzip, {u"-Z1"_s, archive});
    if (!list.waitForFinished(-1) || list.exitStatus() != QProcess::NormalExit)
        return list.errorString();
    // An archive unzip cannot list is no archive at all; unpacking then finds no bundle.
    for (const QByteArray &name : list.readAllStandardOutput().split('\n'))
        if (!BundleManifest::isContainedEntryName(QString::fromUtf8(name)))
            return u"the archive holds an entry outside its folder: "_s + QString::fromUtf8(name);
    return std::nullopt;
}

std::optional<QString> unpack(const QString &archive, const QString &dir)
{
    QProcess unzip;
    unzip.start(kUnzip, {u"-oq"_s, archive, u"-d"_s, dir});
    if (!unzip.waitForStarted(-1)) return unzip.errorString();
    unzip.waitForFinished(-1);
    return std::nullopt;
}

std::optional<QString> verificationFailure(const QString &bundle, const QString &publicKeyFile)
{
    const auto keyText = readAll(publicKeyFile);
    const auto key = keyText ? MinisignPublicKey::parse(*keyText) : std::nullopt;
    if (!key) return u"this installation has no valid update key"_s;
    const QDir root(bundle);
    const auto manifest = readAll(root.filePath(QLatin1StringView(BundleManifest::kFileName)));
    const auto signature =
        readAll(root.filePath(QLatin1StringView(BundleManifest::kSignatureName)));
    if (!manifest || !signature) return u"the update is not signed"_s;
    if (auto failure = minisignFailure(*manifest, *signature, *key)) return failure;
    return BundleManifest::mismatch(bundle, *manifest);
}

} // namespace UpdatePackage
