#pragma once

#include <QLibrary>
#include <QString>

// A system library opened the first time a feature calls into it, so an idle app never
// maps it. Never unloaded: what it returned may live until the application exits.
class OnDemandLibrary {
public:
    // soname: the file the dynamic loader finds, "libqrencode.so.4".
    explicit OnDemandLibrary(const QString &soname);

    // The named function, of the type of the header's declaration (decltype(f)); nullptr,
    // after a log line, when the library or the function is missing.
    template <typename Function> Function *function(const char *name)
    {
        return reinterpret_cast<Function *>(resolve(name));
    }

private:
    QFunctionPointer resolve(const char *name);

    QLibrary m_library;
};
