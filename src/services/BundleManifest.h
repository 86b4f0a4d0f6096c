#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The signed list of an application bundle's contents, `MANIFEST` at the bundle's root:
// one line per file and symlink, "SHA256 KIND PATH", sorted by path. KIND is "file",
// "exec" (a file its owner may run) or "link" (the hash is that of the link's target
// text); PATH is relative to the bundle. MANIFEST and its signature are not listed.
namespace BundleManifest {

inline constexpr char kFileName[] = "MANIFEST";
inline constexpr char kSignatureName[] = "MANIFEST.minisig";

// Nullopt when the folder `bundle` holds exactly what `manifest` lists (nothing extra,
// nothing missing, every hash and kind matching) and every symlink stays inside the
// bundle; else what failed, naming the path.
std::optional<QString> mismatch(const QString &bundle, const QByteArray &manifest);

// Whether an archive's entry name stays inside the folder it is unpacked into:
// relative, without ".." parts or backslashes.
bool isContainedEntryName(const QString &name);

} // namespace BundleManifest
