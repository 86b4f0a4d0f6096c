#pragma once

#include <QByteArray>
#include <QString>

// Application bundles for the update tests, made and signed the way a release is: the
// real relauncher, keys from the real minisign, MANIFEST from scripts/seal-bundle.
namespace UpdateBundles {

// Each test bundle's bin/merrow writes its version to the file this variable names.
inline constexpr char kMarkerVariable[] = "MERROW_TEST_MARKER";

struct KeyPair {
    QString publicKeyFile;
    QString secretKeyFile;
};

// A fresh minisign key pair (no password) in `dir`, named `name`.pub and `name`.key.
KeyPair makeKeyPair(const QString &dir, const QString &name);

// A bundle folder at `path` for `version`: bin/merrow (writes the version to the
// marker file and exits), bin/merrow-relauncher, share/merrow/update-key.pub (a copy
// of `publicKeyFile`), a data file and a symlink to it.
void makeBundle(const QString &path, const QString &version, const QString &publicKeyFile);

// MANIFEST and its signature, by scripts/seal-bundle.
void seal(const QString &bundle, const QString &secretKeyFile);

// A zip of the entries `names` of folder `dir` (symlinks stored as links).
void zip(const QString &dir, const QStringList &names, const QString &archive);

// SHA-256 over every path under `root` with its kind, permissions and content or
// link target: equal exactly when the trees are equal byte for byte.
QByteArray treeHash(const QString &root);

// Runs `bundle`/bin/merrow and returns what it wrote to a fresh marker file.
QString runBundle(const QString &bundle);

} // namespace UpdateBundles
