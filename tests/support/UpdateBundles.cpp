/*
 * Builds, signs, packs, compares and runs small application bundles for tests. The usual path is
 * makeKeyPair(), makeBundle() with the public key, then seal() with the secret one; sealing comes
 * after the content is complete, since the manifest describes it. External tools go through run(),
 * which turns a failure into an exception, while runBundle() reports failure as an empty string.
 */
#include "UpdateBundles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <stdexcept>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace {

void run(const QString &program, const QStringList &arguments, const QString &workingDir = {})
{
    QProcess process;
    process.setWorkingDirectory(workingDir);
    // The program's error output shows up in the test's own, where a failure can be read.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // Covers a program that cannot start, takes over 60 seconds, crashes or returns a nonzero
    // code.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error((program + u" failed"_s).toStdString());
}

void writeFile(const QString &path, const QByteArray &content,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther)
{
    // Parent folders are made as needed, so makeBundle() can start from a path that does not
    // exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    // Set explicitly after writing, so the mode does not depend on the umask; treeHash() includes
    // it.
    file.setPermissions(permissions);
}

} // namespace

namespace UpdateBundles {

KeyPair makeKeyPair(const QString &dir, const QString &name)
{
    const KeyPair keys{QDir(dir).filePath(name + u".pub"_s), QDir(dir).filePath(name + u".key"_s)};
    // -W makes the secret key without a password, so nothing prompts, and -f overwrites existing
    // key files.
    run(u"minisign"_s, {u"-G"_s, u"-W"_s, u"-f"_s, u"-p"_s, keys.publicKeyFile, u"-s"_s,
                        keys.secretKeyFile});
    return keys;
}

void makeBundle(const QString &path, const QString &version, const QString &publicKeyFile)
{
    const QDir bundle(path);
    const auto executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                            QFile::ExeOther;
    // For version 1.2.0 the script runs printf '%s' '1.2.0' > "$MERROW_TEST_MARKER", with no
    // newline added. The version stands in single quotes, so it must not contain one.
    writeFile(bundle.filePath(u"bin/merrow"_s),
              "#!/bin/sh\nprintf '%s' '" + version.toUtf8() + "' > \"$" + kMarkerVariable +
                  "\"\n",
              executable);
    QFile relauncher(QStringLiteral(MERROW_RELAUNCHER_EXECUTABLE));
    if (!relauncher.open(QIODevice::ReadOnly)) throw std::runtime_error("no relauncher");
    writeFile(bundle.filePath(u"bin/merrow-relauncher"_s), relauncher.readAll(), executable);
    QFile key(publicKeyFile);
    if (!key.open(QIODevice::ReadOnly)) throw std::runtime_error("no public key");
    writeFile(bundle.filePath(u"share/merrow/update-key.pub"_s), key.readAll());
    writeFile(bundle.filePath(u"share/data.txt"_s), "version " + version.toUtf8() + "\n");
    // The target is relative to bin, so the link still resolves after the bundle is moved. The bin
    // folder exists by now, and a link already there makes this throw.
    fs::create_symlink("../share/data.txt", fs::path(bundle.filePath(u"bin/data"_s).toStdString()));
}

void seal(const QString &bundle, const QString &secretKeyFile)
{
    run(QStringLiteral(MERROW_SOURCE_DIR "/scripts/seal-bundle"), {bundle, secretKeyFile});
}

void zip(const QString &dir, const QStringList &names, const QString &archive)
{
    // zip adds to an archive that exists, which would keep old entries.
    QFile::remove(archive);
    // Runs inside dir so that entry names are relative to it; archive should therefore be an
    // absolute path.
    run(u"zip"_s, QStringList{u"-qry"_s, archive} + names, dir);
}

QByteArray treeHash(const QString &root)
{
    const fs::path base = root.toStdString();
    QStringList lines;
    // symlink_status does not follow links, so a dangling link counts as present. A missing root
    // gives an empty result, unlike an empty folder, which gives a hash.
    if (!fs::exists(fs::symlink_status(base))) return {};
    for (const auto &entry : fs::recursive_directory_iterator(base)) {
        const fs::file_status status = entry.symlink_status();
        // One line per entry, with the mode in octal, such as "share/data.txt 644 file " and the
        // content's hash.
        QString line = QString::fromStdString(entry.path().lexically_relative(base).string()) +
                       u' ' + QString::number(int(status.permissions()), 8) + u' ';
        // Tested on the link itself, so its target text is recorded rather than the content behind
        // it.
        if (fs::is_symlink(status)) {
            line += u"link "_s + QString::fromStdString(fs::read_symlink(entry.path()).string());
        } else if (fs::is_regular_file(status)) {
            QFile file(QString::fromStdString(entry.path().string()));
            file.open(QIODevice::ReadOnly);
            line += u"file "_s +
                    QString::fromLatin1(
                        QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                            .toHex());
        } else {
            line += u"dir"_s;
        }
        lines.append(line);
    }
    // Directory order is unspecified; sorting makes equal trees give equal hashes.
    lines.sort();
    return QCryptographicHash::hash(lines.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex();
}

QString runBundle(const QString &bundle)
{
    // A new folder each time, so a marker from an earlier run cannot be mistaken for this one's.
    QTemporaryDir dir;
    const QString marker = dir.filePath(u"marker"_s);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kMarkerVariable), marker);
    process.setProcessEnvironment(environment);
    process.start(QDir(bundle).filePath(u"bin/merrow"_s), {});
    // Empty when the program cannot start or runs over 10 seconds, as it is below when no marker
    // was written.
    if (!process.waitForFinished(10000)) return {};
    QFile file(marker);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace UpdateBundles
