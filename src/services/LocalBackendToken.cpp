/*
 * Keeps one token in a file. loadOrCreate returns the stored token when the file is closed to
 * group and others and its content is well formed; otherwise it replaces the file with a new
 * token.
 */
#include "LocalBackendToken.h"

#include "core/SecretToken.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace LocalBackendToken {

namespace {

constexpr auto kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

bool isOpenToOthers(const QFile &file)
{
    return file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                                 QFile::WriteOther);
}

QString tokenIn(QFile &file)
{
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The limit keeps a wrong, huge file from being read whole; trimming drops the line break
    // written after the token.
    const QString token = QString::fromLatin1(file.read(256)).trimmed();
    return SecretToken::isWellFormed(token, 43) ? token : QString();
}

} // namespace

QString loadOrCreate(const QString &path)
{
    {
        QFile file(path);
        if (file.exists() && !isOpenToOthers(file))
            if (const QString token = tokenIn(file); !token.isEmpty()) return token;
    }
    // The old file has to go first: NewOnly refuses to open an existing one, and the owner-only
    // permissions apply just to a file being created.
    QFile::remove(path);
    const QString token = SecretToken::make();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Made owner-only from the start, so the token is never readable by anyone else.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly))
        file.write(token.toLatin1() + '\n');
    return token;
}

QString fileBeside(const QSettings &settings)
{
    return QFileInfo(settings.fileName()).absoluteDir().filePath(u"backend-token"_s);
}

} // namespace LocalBackendToken
