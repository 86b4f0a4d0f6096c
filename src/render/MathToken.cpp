/*
 * Turns a math token into a map for QML; whatever is not text is taken as a matrix, whose rows
 * become a list of lists.
 */
#include "MathToken.h"

using namespace Qt::StringLiterals;

QVariantMap mathTokenToVariantMap(const MathToken &token)
{
    if (const auto *text = std::get_if<MathTokens::Text>(&token))
        return {{u"kind"_s, u"text"_s}, {u"text"_s, text->text}};
    const auto &matrix = std::get<MathTokens::Matrix>(token);
    QVariantList rows;
    for (const QStringList &row : matrix.rows)
        rows.append(row);
    return {{u"kind"_s, u"matrix"_s}, {u"matrixKind"_s, matrix.kind}, {u"rows"_s, rows}};
}
