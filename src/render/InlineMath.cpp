#include "InlineMath.h"

#include "LatexToUnicode.h"
#include "RegexReplace.h"

using namespace Qt::StringLiterals;

QString convertInlineMath(const QString &text)
{
    static const QRegularExpression inlineMath(
        uR"(\\\(([\s\S]*?)\\\)|(?<!\$)\$(?!\$)([^\n$]+?)\$(?!\$))"_s);
    // Most runs hold no math at all; skip the scan for them.
    if (!text.contains(u'$') && !text.contains(uR"(\()")) return text;
    return replaceEachMatch(text, inlineMath, [](const QRegularExpressionMatch &m) {
        return convertLatex(m.captured(m.hasCaptured(1) ? 1 : 2));
    });
}
