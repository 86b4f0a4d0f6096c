/*
 * Cuts a math expression at its matrix environments and lists the pieces in order. Text around the
 * matches is trimmed, dropped when blank and otherwise keeps its LaTeX; a matrix body is split
 * into rows and then cells, each cell going through the LaTeX conversion.
 */
#include "MathTokenizer.h"

#include "LatexToUnicode.h"
#include "TextCharacters.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace TextCharacters;

namespace {

void appendText(QList<MathToken> &tokens, QStringView text)
{
    const QStringView part = trimmedWithLineBreaks(text);
    if (!part.isEmpty()) tokens.append(MathTokens::Text{part.toString()});
}

QList<QStringList> matrixRows(QStringView body)
{
    QList<QStringList> rows;
    forEachPart(body, uR"(\\)", [&](QStringView row) {
        row = trimmedWithLineBreaks(row);
        // A blank row, as after a closing \\, is dropped; only rows are tested here, not cells.
        if (row.isEmpty()) return;
        QStringList cells;
        cells.reserve(row.count(u'&') + 1);
        forEachPart(row, u"&", [&](QStringView cell) {
            cells.append(convertLatex(trimmedWithLineBreaks(cell).toString()));
        });
        rows.append(std::move(cells));
    });
    return rows;
}

} // namespace

QList<MathToken> tokenizeMath(const QString &expression)
{
    // The lazy body and the back-reference end a match at the first \end of the kind that opened
    // it.
    static const QRegularExpression matrix(
        uR"(\\begin\{(bmatrix|pmatrix|vmatrix|matrix)\}([\s\S]*?)\\end\{\1\})"_s);
    QList<MathToken> tokens;
    // Without a matrix the whole expression comes back as one text token, untrimmed and even when
    // empty; the plain search answers before the regex has to run.
    if (!matrix.isValid() || !expression.contains(uR"(\begin{)")) {
        tokens.append(MathTokens::Text{expression});
        return tokens;
    }
    QRegularExpressionMatchIterator matches = matrix.globalMatch(expression);
    if (!matches.hasNext()) {
        tokens.append(MathTokens::Text{expression});
        return tokens;
    }
    const QStringView all(expression);
    qsizetype previousEnd = 0;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        appendText(tokens, all.sliced(previousEnd, match.capturedStart() - previousEnd));
        QList<QStringList> rows = matrixRows(match.capturedView(2));
        // A matrix with no rows left gives no token, yet its source is still skipped.
        if (!rows.isEmpty()) tokens.append(MathTokens::Matrix{match.captured(1), std::move(rows)});
        previousEnd = match.capturedEnd();
    }
    appendText(tokens, all.sliced(previousEnd));
    return tokens;
}
