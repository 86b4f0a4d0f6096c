/*
 * Finds the voice plugin relative to the executable and loads it at most once per process. A
 * failed load is remembered as null, so later calls neither retry nor log again.
 */
#include "VoiceModule.h"

#include "VoiceBackends.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPluginLoader>

using namespace Qt::StringLiterals;

QString VoiceModule::path()
{
    return QCoreApplication::applicationDirPath() + u"/../lib/merrow/merrow-voice.so"_s;
}

VoiceBackends *VoiceModule::backends()
{
    // Never unloaded: the objects it made live until the application exits.
    static VoiceBackends *loaded = [] {
        // The loader going out of scope does not unload the library; only an explicit unload()
        // would.
        QPluginLoader loader(path());
        auto *backends = qobject_cast<VoiceBackends *>(loader.instance());
        if (!backends) qWarning().noquote() << "[Voice] module not loaded:" << loader.errorString();
        return backends;
    }();
    return loaded;
}

QString VoiceModule::missingText()
{
    return u"Voice is not installed with this copy of Merrow AI"_s;
}
