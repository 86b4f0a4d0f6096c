#pragma once

#include <QString>

// The failure value of the app's own clients; the user sees "Error: " + description.
// Thrown through QFuture (catch it as `const MerrowError &`).
struct MerrowError {
    QString domain = QStringLiteral("MerrowAI");
    int code = 0; // 0, an HTTP status, or the network layer's error number
    QString description;

    MerrowError(int code, QString description) : code(code), description(std::move(description)) {}
};
