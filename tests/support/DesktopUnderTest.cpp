/*
 * Wires a real AppState and GroqService to a temporary settings file and a recording relay, and
 * turns their results into values that tests can compare.
 */
#include "DesktopUnderTest.h"

using namespace Qt::StringLiterals;

namespace {

AppConfig configFor(const std::string &baseURL, const QString &token)
{
    AppConfig config;
    config.backendBaseURL = QString::fromStdString(baseURL);
    config.backendToken = token;
    return config;
}

} // namespace

QStringList RecordingRelay::types() const
{
    QStringList result;
    for (const QJsonObject &message : sent)
        result.append(message.value("type"_L1).toString());
    return result;
}

// Members are built in the order the class declares them: the folder must exist before the
// settings file in it, and the store and network before the chat client.
DesktopUnderTest::DesktopUnderTest(const std::string &backendBaseURL, const QString &token)
    : settings(folder.filePath(u"settings.ini"_s), QSettings::IniFormat),
      state(settings, configFor(backendBaseURL, token)),
      chat(state, network, configFor(backendBaseURL, token))
{
    state.setRelaySink(&relay);
}

std::optional<MerrowError> DesktopUnderTest::errorOf(const QFuture<void> &future)
{
    try {
        // Waiting rethrows the failure stored in the future. The copy shares its state and is
        // needed because waitForFinished() is not const.
        QFuture<void>(future).waitForFinished();
    } catch (const MerrowError &error) {
        return error;
    }
    return std::nullopt;
}

QStringList DesktopUnderTest::conversation() const
{
    QStringList lines;
    for (const ChatMessage &message : state.messageHistory())
        lines.append(message.role + u": "_s + message.content);
    return lines;
}
