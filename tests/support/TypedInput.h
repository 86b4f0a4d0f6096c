#pragma once

#include <QList>
#include <QPoint>
#include <cstdint>

// The twelve hotkeys as a keyboard sends them: X keycodes of the physical keys (the
// evdev codes the X server uses), whatever layout is loaded.
struct PhysicalKey {
    int id;
    uint8_t keycode;
    const char *name; // the key a US keyboard shows there
};

const QList<PhysicalKey> &physicalHotkeys();

// Control+Alt+the key through the XTEST extension, as a keyboard would type it; the
// keycode goes by number (Escape by name: "9" would be the digit).
bool pressWithControlAlt(const PhysicalKey &key);

// A real pointer click through the X server, wherever the window system routes it.
bool clickAt(QPoint global);
