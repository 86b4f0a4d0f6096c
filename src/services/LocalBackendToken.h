#pragma once

#include <QSettings>
#include <QString>

// The token the user's own merrow-server requires, made once per user and kept in a file
// only its owner may read or write.
namespace LocalBackendToken {

// The token in `file`; a new one, written there with owner-only access, when the file is
// missing, holds no token or is open to others (then the token counts as known).
QString loadOrCreate(const QString &file);
// "backend-token" in the folder of the settings store's file.
QString fileBeside(const QSettings &settings);

} // namespace LocalBackendToken
