#pragma once

#include <QString>

// Rewrites one LaTeX fragment as plain Unicode text: matrices as bracket text, slash
// fractions, root signs, Greek letters and operators, superscript and subscript characters.
// Commands it does not know lose their backslash. Never fails.
QString convertLatex(const QString &fragment);
