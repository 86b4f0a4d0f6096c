#pragma once

#include <QString>

namespace SecretToken {
// A fresh secret from the system's secure random source, as URL-safe Base64 text.
QString make(int bytes = 32);
} // namespace SecretToken
