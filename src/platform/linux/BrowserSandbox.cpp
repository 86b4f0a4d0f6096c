/*
 * Lets the web view start under root, where Chromium refuses to run sandboxed; a value that is
 * already set stays.
 */
#include "platform/BrowserSandbox.h"

#include <QByteArray>
#include <cstdio>
#include <unistd.h>

void BrowserSandbox::switchOffWhenRoot()
{
    if (geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
    std::printf("[StealthWeb] Running as root: the web view's sandbox is off\n");
    std::fflush(stdout);
}
