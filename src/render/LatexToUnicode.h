#pragma once

#include <QList>
#include <QString>

// Rewrites one LaTeX fragment as plain Unicode text: matrices as bracket text, slash
// fractions, root signs, Greek letters and operators, superscript and subscript characters.
// Commands it does not know lose their backslash. Never fails.
QString convertLatex(const QString &fragment);
class MarkupWriter;

// convertLatex(fragment) written into `out`, with no copy of the fragment when it needs no step
// but the single-character ones, the commonest.
void appendConvertedLatex(QStringView fragment, MarkupWriter &out);

namespace LatexTables {

struct SymbolReplacement {
    QString latex;
    QString unicode;
};

// The literal replacements, applied in this order, each over the whole text.
const QList<SymbolReplacement> &latexSymbolTable();
// The superscript or subscript form of a character, or the character itself when it has none.
QChar superscriptOf(QChar c);
QChar subscriptOf(QChar c);

} // namespace LatexTables
