#pragma once

#include <QString>
#include <optional>

// The steps of an update archive between download and swap. Each returns nullopt on
// success, else a description of what failed for "Update failed: ".
namespace UpdatePackage {

inline constexpr char kBundleName[] = "MerrowAI.app";
// Where a bundle carries the key its updates must be signed with.
inline constexpr char kPublicKeyPath[] = "share/merrow/update-key.pub";
// The relauncher inside a bundle.
inline constexpr char kRelauncherPath[] = "bin/merrow-relauncher";

// Whether the file ends with a zip archive's end record: a download cut short does not.
bool endsAsZip(const QString &archive);

// Refuses an archive with an entry that would land outside the folder it is unpacked in.
std::optional<QString> escapingEntry(const QString &archive);

// Runs "/usr/bin/unzip -oq ARCHIVE -d DIR" and waits; its exit status is not used (the
// unpacked folder decides).
std::optional<QString> unpack(const QString &archive, const QString &dir);

// The unpacked `bundle`'s MANIFEST must carry a valid signature by the key in the
// file `publicKeyFile`, and the bundle must hold exactly what MANIFEST lists.
std::optional<QString> verificationFailure(const QString &bundle, const QString &publicKeyFile);

} // namespace UpdatePackage
