#pragma once

#include <QString>

// The pocketsphinx US English model the speech recogniser loads.
namespace SpeechModel {
// Where the pocketsphinx-en-us package installs it.
QString defaultFolder();
// The acoustic model folder "en-us", the language model and the dictionary.
QString acousticModelPath(const QString &folder);
QString languageModelPath(const QString &folder);
QString dictionaryPath(const QString &folder);
// True when all three parts are present in `folder`.
bool isInstalledIn(const QString &folder);
} // namespace SpeechModel
