/*
 * Opens the per-user INI settings and narrows folder and file permissions to the owner. The
 * returned object has no parent, so the caller must delete it.
 */
#include "UserSettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace UserSettingsFile {

QSettings *open()
{
    auto *settings =
        new QSettings(QSettings::IniFormat, QSettings::UserScope, u"MerrowAI"_s, u"MerrowAI"_s);
    const QString folder = QFileInfo(settings->fileName()).absolutePath();
    // The folder has to exist before its permissions can be set.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (QFile::exists(settings->fileName()))
        QFile::setPermissions(settings->fileName(), QFile::ReadOwner | QFile::WriteOwner);
    return settings;
}

} // namespace UserSettingsFile
