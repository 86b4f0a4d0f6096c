/*
 * Compares an unpacked bundle folder with its manifest and reports the first difference it meets.
 * The manifest is parsed into a table keyed by path, and a bad line ends the check before the
 * folder is read. The folder is then walked, and each file or symlink is looked up, classified and
 * hashed against its entry. The paths met are collected, so a last pass over the table finds
 * entries with nothing on disk. The signature is not looked at here.
 */
#include "BundleManifest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>
#include <QSet>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

struct Entry {
    QByteArray kind;
    QByteArray sha256;
};

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

std::optional<QByteArray> fileSha256Hex(const fs::path &path)
{
    // Streams the file through the hash instead of loading it whole. Nullopt lets mismatch()
    // report an unreadable file as such, not as a changed one.
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return std::nullopt;
    return hash.result().toHex();
}

// The manifest's entries by path; nullopt with `failure` set for a malformed line,
// a duplicate or a path that leaves the bundle.
std::optional<QHash<QString, Entry>> parseEntries(const QByteArray &manifest, QString &failure)
{
    QHash<QString, Entry> entries;
    const QList<QByteArray> lines = manifest.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // A final "\n" leaves one empty element after the split; an empty line anywhere else is
        // malformed.
        if (line.isEmpty() && i == lines.size() - 1) break;
        // The hash fills columns 0 to 63 and a space column 64, so the kind starts at 65: for
        // "file" the next space is at 69 and the path runs from 70 to the line's end, spaces
        // included. Cutting before checking works because left() and mid() tolerate short lines.
        const qsizetype kindEnd = line.indexOf(' ', 65);
        const QByteArray sha = line.left(64);
        const QByteArray kind = line.mid(65, kindEnd - 65);
        const QString path = QString::fromUtf8(line.mid(kindEnd + 1));
        // The size test must come before line[64] is read. The hex round trip accepts lower-case
        // digits only: "AB" comes back as "ab" and is refused.
        if (line.size() < 67 || line[64] != ' ' || kindEnd < 0 ||
            QByteArray::fromHex(sha).toHex() != sha ||
            (kind != "file" && kind != "exec" && kind != "link")) {
            failure = u"the manifest's line %1 is malformed"_s.arg(i + 1);
            return std::nullopt;
        }
        if (!BundleManifest::isContainedEntryName(path) || path.isEmpty()) {
            failure = u"the manifest names a path outside the bundle: "_s + path;
            return std::nullopt;
        }
        if (entries.contains(path)) {
            failure = u"the manifest names %1 twice"_s.arg(path);
            return std::nullopt;
        }
        entries.insert(path, {kind, sha});
    }
    return entries;
}

// Whether the symlink at `relative` with `target` resolves inside `root`, both as
// written and as the file system resolves it.
bool linkStaysInside(const fs::path &root, const fs::path &relative, const fs::path &target)
{
    if (target.is_absolute()) return false;
    // For a link at "lib/a", the target "../b" gives "b" and passes, while "../../b" gives "../b"
    // and is refused.
    const fs::path lexical = (relative.parent_path() / target).lexically_normal();
    if (lexical.empty() || *lexical.begin() == "..") return false;
    std::error_code error;
    const fs::path canonicalRoot = fs::weakly_canonical(root, error);
    // The written path cannot show that a directory along it is itself a symlink, so the link is
    // also resolved on disk.
    const fs::path resolved = fs::weakly_canonical(root / relative, error);
    if (error) return false;
    const fs::path inside = resolved.lexically_relative(canonicalRoot);
    return !inside.empty() && *inside.begin() != "..";
}

} // namespace

namespace BundleManifest {

bool isContainedEntryName(const QString &name)
{
    // Only a whole ".." part counts, so "..a" passes while "a/../b" does not. An empty name passes
    // too, which is why parseEntries() tests for it separately.
    if (name.startsWith(u'/') || name.contains(u'\\')) return false;
    for (const QString &part : name.split(u'/'))
        if (part == ".."_L1) return false;
    return true;
}

std::optional<QString> mismatch(const QString &bundle, const QByteArray &manifest)
{
    QString failure;
    const auto entries = parseEntries(manifest, failure);
    if (!entries) return failure;

    const fs::path root = bundle.toStdString();
    QSet<QString> seen;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path relative = it->path().lexically_relative(root);
        const QString path = QString::fromStdString(relative.generic_string());
        if (path == QLatin1StringView(kFileName) || path == QLatin1StringView(kSignatureName))
            continue;
        // symlink_status() does not follow links; a plain status() would classify a link as its
        // target.
        const fs::file_status status = it->symlink_status(error);
        if (error) break;
        if (fs::is_directory(status)) continue;
        const auto listed = entries->constFind(path);
        if (listed == entries->cend()) return u"unexpected file in the update: "_s + path;
        seen.insert(path);

        QByteArray kind;
        std::optional<QByteArray> sha;
        if (fs::is_symlink(status)) {
            const fs::path target = fs::read_symlink(it->path(), error);
            if (error) break;
            if (!linkStaysInside(root, relative, target))
                return u"a symlink points outside the bundle: "_s + path;
            kind = "link";
            sha = sha256Hex(QByteArray::fromStdString(target.string()));
        } else if (fs::is_regular_file(status)) {
            kind = (status.permissions() & fs::perms::owner_exec) != fs::perms::none ? "exec"
                                                                                      : "file";
            sha = fileSha256Hex(it->path());
        } else {
            return u"the update holds a special file: "_s + path;
        }
        if (!sha) return u"cannot read "_s + path;
        if (kind != listed->kind || *sha != listed->sha256)
            return u"a file does not match the signed manifest: "_s + path;
    }
    // Tested before the missing-file pass: after a walk that broke off, unvisited files would be
    // reported as missing.
    if (error) return u"cannot read the update: "_s + QString::fromStdString(error.message());
    for (auto it = entries->cbegin(); it != entries->cend(); ++it)
        if (!seen.contains(it.key())) return u"a file is missing from the update: "_s + it.key();
    return std::nullopt;
}

} // namespace BundleManifest
