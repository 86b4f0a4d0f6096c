#pragma once

#include <QtGlobal>

// The keys the hotkeys use, by their position on a US-ANSI keyboard.
struct UsKeyPosition {
    quint32 virtualKeyCode; // the macOS name of the position
    const char *xkbKeyName; // the X keyboard extension's name of the same position
    const char *keysymName; // what the key types on a US layout
};

// Null for a position outside the table.
const UsKeyPosition *findUsKeyPosition(quint32 virtualKeyCode);
