/*
 * Puts files on disk that stand in for a speech model and for settings programs, and reads back
 * which of those programs were started.
 */
#include "DesktopFixtures.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Ends the test program at once, since later checks would only fail in confusing ways without
    // the file.
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

} // namespace

namespace DesktopFixtures {

void installSpeechModel(const QString &folder)
{
    QDir dir(folder);
    dir.mkpath(u"en-us"_s);
    writeFile(dir.filePath(u"en-us/mdef"_s), "0.3\n");
    writeFile(dir.filePath(u"en-us.lm.bin"_s), "lm");
    writeFile(dir.filePath(u"cmudict-en-us.dict"_s), "hello HH AH L OW\n");
}

void writeRecordingProgram(const QString &binFolder, const QString &name, const QString &logFile)
{
    QDir().mkpath(binFolder);
    const QString path = QDir(binFolder).filePath(name);
    // The shell cuts the folder off its own path: /x/bin/opener started with a b logs the line
    // "opener a b".
    writeFile(path, "#!/bin/sh\necho \"${0##*/} $*\" >> '" + logFile.toLocal8Bit() + "'\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList recordedStarts(const QString &logFile)
{
    QFile file(logFile);
    // The log is created by the first start, so a missing file means that nothing ran.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace DesktopFixtures
