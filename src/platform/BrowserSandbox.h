#pragma once

// The embedded browser's sandbox stays on; Chromium refuses to start as root with it,
// so only a process running as root (test machines, containers) switches it off.
namespace BrowserSandbox {
void switchOffWhenRoot();
}
