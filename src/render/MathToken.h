#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <variant>

namespace MathTokens {

// LaTeX between matrices, trimmed, not yet converted.
struct Text {
    QString text;
    friend bool operator==(const Text &, const Text &) = default;
};
// A matrix environment whose cells are already converted to Unicode.
struct Matrix {
    QString kind; // "bmatrix", "pmatrix", "vmatrix" or "matrix"
    QList<QStringList> rows;
    friend bool operator==(const Matrix &, const Matrix &) = default;
};

} // namespace MathTokens

using MathToken = std::variant<MathTokens::Text, MathTokens::Matrix>;

// For QML: {"kind": "text", "text"} or {"kind": "matrix", "matrixKind", "rows"}.
QVariantMap mathTokenToVariantMap(const MathToken &token);
