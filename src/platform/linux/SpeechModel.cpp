/*
 * Builds the paths of the speech model's three parts below a given folder and checks that they are
 * there.
 */
#include "SpeechModel.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace SpeechModel {

QString defaultFolder()
{
    return u"/usr/share/pocketsphinx/model/en-us"_s;
}

QString acousticModelPath(const QString &folder)
{
    return QDir(folder).filePath(u"en-us"_s);
}

QString languageModelPath(const QString &folder)
{
    return QDir(folder).filePath(u"en-us.lm.bin"_s);
}

QString dictionaryPath(const QString &folder)
{
    return QDir(folder).filePath(u"cmudict-en-us.dict"_s);
}

bool isInstalledIn(const QString &folder)
{
    // Checks only the kind of each entry, a directory and two files; damaged contents would still
    // pass.
    return QFileInfo(acousticModelPath(folder)).isDir() &&
           QFileInfo(languageModelPath(folder)).isFile() &&
           QFileInfo(dictionaryPath(folder)).isFile();
}

} // namespace SpeechModel
