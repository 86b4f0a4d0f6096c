#pragma once

#include <QSettings>

// The user's settings file, in a folder only its owner can read (it holds the room key).
namespace UserSettingsFile {
QSettings *open();
}
