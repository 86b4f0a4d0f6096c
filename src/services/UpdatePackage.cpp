/*
 * Examines, unpacks and verifies an update archive on disk with the help of the unzip program, the
 * bundle manifest and its signature. The order of calls matters: escapingEntry has to read the
 * entry names before unpack writes them anywhere, and verificationFailure needs the folder that
 * unpack filled. The functions share no state and find their files by path.
 */
#include "UpdatePackage.h"

#include "BundleManifest.h"
#include "MinisignSignature.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>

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

bool endsAsZip(const QString &archive)
{
    // The end record is 22 bytes and a comment of up to 64 KiB.
    constexpr qint64 kRecordSize = 22;
    // That is 65557 bytes, so even a large archive is not read as a whole.
    constexpr qint64 kLongestTail = kRecordSize + 0xFFFF;
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly) || file.size() < kRecordSize) return false;
    const qint64 tailStart = std::max<qint64>(0, file.size() - kLongestTail);
    if (!file.seek(tailStart)) return false;
    const QByteArray tail = file.readAll();
    // The marker can also occur inside the comment, so the search runs backwards and accepts a
    // place only when its comment ends exactly at the file's end: in a tail of 127 bytes a marker
    // at 100 needs a comment length of 5. A match at 0 must stop the loop, as a start of -1 would
    // search from the end again.
    for (qsizetype at = tail.lastIndexOf("PK\x05\x06"); at >= 0;
         at = at > 0 ? tail.lastIndexOf("PK\x05\x06", at - 1) : -1) {
        const auto commentLength = qsizetype(quint8(tail[at + 20]) | quint8(tail[at + 21]) << 8);
        if (at + kRecordSize <= tail.size() && at + kRecordSize + commentLength == tail.size())
            return true;
    }
    return false;
}

std::optional<QString> escapingEntry(const QString &archive)
{
    QProcess list;
    // This mode prints bare entry names, one per line, which the split below relies on.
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
    // "-o" overwrites without asking; nobody here could answer a prompt.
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
    // The signature is checked before the contents: the manifest's list says something about the
    // bundle only once the manifest itself is known to be signed.
    if (auto failure = minisignFailure(*manifest, *signature, *key)) return failure;
    return BundleManifest::mismatch(bundle, *manifest);
}

} // namespace UpdatePackage
