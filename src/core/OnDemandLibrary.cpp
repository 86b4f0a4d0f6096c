/*
 * Looks up functions in a shared library that the first lookup loads, not the constructor.
 */
#include "OnDemandLibrary.h"

#include <QDebug>

OnDemandLibrary::OnDemandLibrary(const QString &soname) : m_library(soname) {}

QFunctionPointer OnDemandLibrary::resolve(const char *name)
{
    // resolve() loads the library on its first call.
    const QFunctionPointer function = m_library.resolve(name);
    // Failures are not remembered here, so every failed call logs again.
    if (!function)
        qWarning().noquote() << "[OnDemandLibrary]" << name
                             << "not found:" << m_library.errorString();
    return function;
}
