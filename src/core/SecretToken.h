#pragma once

#include <QString>
#include <QStringView>

namespace SecretToken {
// A fresh secret from the system's secure random source, as URL-safe Base64 text.
QString make(int bytes = 32);
// True when `text` has the form make() writes: `minLength` to 128 characters of URL-safe
// Base64. A loop, not a regular expression: it runs at start-up, where compiling one
// costs time and memory.
bool isWellFormed(QStringView text, qsizetype minLength);
} // namespace SecretToken
