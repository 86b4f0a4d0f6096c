#include "LatexToUnicode.h"

#include "RegexReplace.h"
#include "TextCharacters.h"

#include <QStringList>

using namespace Qt::StringLiterals;
using namespace TextCharacters;

namespace {

struct SymbolReplacement {
    QString latex;
    QString unicode;
};

// Applied in this order; earlier entries win where one command is a prefix of another
// ("\in" is replaced inside "\int", as the rendering has always done).
const QList<SymbolReplacement> &latexSymbolTable()
{
    static const QList<SymbolReplacement> table = {
        {uR"(\implies)"_s, u"⟹"_s},    {uR"(\iff)"_s, u"⟺"_s},       {uR"(\qquad)"_s, u"    "_s},
        {uR"(\quad)"_s, u"  "_s},      {uR"(\cdot)"_s, u"·"_s},      {uR"(\times)"_s, u"×"_s},
        {uR"(\div)"_s, u"÷"_s},        {uR"(\neq)"_s, u"≠"_s},       {uR"(\leq)"_s, u"≤"_s},
        {uR"(\geq)"_s, u"≥"_s},        {uR"(\approx)"_s, u"≈"_s},    {uR"(\equiv)"_s, u"≡"_s},
        {uR"(\pm)"_s, u"±"_s},         {uR"(\infty)"_s, u"∞"_s},     {uR"(\Rightarrow)"_s, u"⇒"_s},
        {uR"(\rightarrow)"_s, u"→"_s}, {uR"(\leftarrow)"_s, u"←"_s}, {uR"(\to)"_s, u"→"_s},
        {uR"(\alpha)"_s, u"α"_s},      {uR"(\beta)"_s, u"β"_s},      {uR"(\gamma)"_s, u"γ"_s},
        {uR"(\delta)"_s, u"δ"_s},      {uR"(\Delta)"_s, u"Δ"_s},     {uR"(\theta)"_s, u"θ"_s},
        {uR"(\lambda)"_s, u"λ"_s},     {uR"(\sigma)"_s, u"σ"_s},     {uR"(\Sigma)"_s, u"Σ"_s},
        {uR"(\pi)"_s, u"π"_s},         {uR"(\in)"_s, u"∈"_s},        {uR"(\forall)"_s, u"∀"_s},
        {uR"(\exists)"_s, u"∃"_s},     {uR"(\sum)"_s, u"∑"_s},       {uR"(\prod)"_s, u"∏"_s},
        {uR"(\det)"_s, u"det"_s},      {uR"(\rank)"_s, u"rank"_s},   {uR"(\left)"_s, QString()},
        {uR"(\right)"_s, QString()},   {uR"(\,)"_s, u" "_s},         {uR"(\;)"_s, u" "_s},
        {uR"(\!)"_s, QString()},
    };
    return table;
}

char16_t superscriptOf(char16_t c)
{
    switch (c) {
    case u'0':
        return u'⁰';
    case u'1':
        return u'¹';
    case u'2':
        return u'²';
    case u'3':
        return u'³';
    case u'4':
        return u'⁴';
    case u'5':
        return u'⁵';
    case u'6':
        return u'⁶';
    case u'7':
        return u'⁷';
    case u'8':
        return u'⁸';
    case u'9':
        return u'⁹';
    case u'-':
        return u'⁻';
    case u'+':
        return u'⁺';
    case u'n':
        return u'ⁿ';
    case u'i':
        return u'ⁱ';
    case u'T':
        return u'ᵀ';
    default:
        return c;
    }
}

char16_t subscriptOf(char16_t c)
{
    switch (c) {
    case u'0':
        return u'₀';
    case u'1':
        return u'₁';
    case u'2':
        return u'₂';
    case u'3':
        return u'₃';
    case u'4':
        return u'₄';
    case u'5':
        return u'₅';
    case u'6':
        return u'₆';
    case u'7':
        return u'₇';
    case u'8':
        return u'₈';
    case u'9':
        return u'₉';
    case u'i':
        return u'ᵢ';
    case u'j':
        return u'ⱼ';
    case u'n':
        return u'ₙ';
    case u'k':
        return u'ₖ';
    case u'x':
        return u'ₓ';
    default:
        return c;
    }
}

QString mappedThrough(QStringView text, char16_t (*map)(char16_t))
{
    QString result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = QChar(map(text[i].unicode()));
    return result;
}

QString matrixAsBrackets(QStringView body)
{
    QStringList rows;
    for (QStringView row : body.split(uR"(\\)")) {
        row = trimmedWithLineBreaks(row);
        if (row.isEmpty()) continue;
        QStringList cells;
        for (QStringView cell : row.split(u'&'))
            cells.append(trimmed(cell).toString());
        rows.append(u'[' + cells.join(u' ') + u']');
    }
    return u'[' + rows.join(u' ') + u']';
}

QString fraction(QStringView numerator, QStringView denominator)
{
    if (characterCount(numerator) == 1 && characterCount(denominator) == 1)
        return numerator.toString() + u'/' + denominator.toString();
    return u'(' + numerator.toString() + u")/("_s + denominator.toString() + u')';
}

} // namespace

QString convertLatex(const QString &fragment)
{
    static const QRegularExpression matrices(
        uR"(\\begin\{(?:bmatrix|pmatrix|vmatrix|matrix)\}([\s\S]*?)\\end\{(?:bmatrix|pmatrix|vmatrix|matrix)\})"_s);
    static const QRegularExpression fractions(uR"(\\frac\{([^{}]+)\}\{([^{}]+)\})"_s);
    static const QRegularExpression roots(uR"(\\sqrt\{([^{}]+)\})"_s);
    static const QRegularExpression textCommands(
        uR"(\\(?:text|mathbf|mathrm|mathit|operatorname)\{([^{}]*)\})"_s);
    static const QRegularExpression bracedSuperscript(uR"(\^\{([^{}]+)\})"_s);
    static const QRegularExpression singleSuperscript(uR"(\^([0-9nTi]))"_s);
    static const QRegularExpression bracedSubscript(uR"(_\{([^{}]+)\})"_s);
    static const QRegularExpression singleSubscript(uR"(_([0-9ijnkx]))"_s);
    static const QRegularExpression commands(uR"(\\([a-zA-Z]+))"_s);
    constexpr int fractionPasses = 3;

    QString text = replaceEachMatch(fragment, matrices, [](const QRegularExpressionMatch &m) {
        return matrixAsBrackets(m.capturedView(1));
    });
    for (int pass = 0; pass < fractionPasses && fractions.isValid(); ++pass) {
        if (!fractions.match(text).hasMatch()) break;
        text = replaceEachMatch(text, fractions, [](const QRegularExpressionMatch &m) {
            return fraction(m.capturedView(1), m.capturedView(2));
        });
    }
    text = replaceEachMatch(text, roots, [](const QRegularExpressionMatch &m) {
        return u"√("_s + m.capturedView(1).toString() + u')';
    });
    const auto firstGroup = [](const QRegularExpressionMatch &m) { return m.captured(1); };
    text = replaceEachMatch(text, textCommands, firstGroup);
    if (text.contains(u'\\')) {
        for (const SymbolReplacement &symbol : latexSymbolTable())
            text.replace(symbol.latex, symbol.unicode);
    }
    const auto superscripted = [](const QRegularExpressionMatch &m) {
        return mappedThrough(m.capturedView(1), superscriptOf);
    };
    const auto subscripted = [](const QRegularExpressionMatch &m) {
        return mappedThrough(m.capturedView(1), subscriptOf);
    };
    text = replaceEachMatch(text, bracedSuperscript, superscripted);
    text = replaceEachMatch(text, singleSuperscript, superscripted);
    text = replaceEachMatch(text, bracedSubscript, subscripted);
    text = replaceEachMatch(text, singleSubscript, subscripted);
    text = replaceEachMatch(text, commands, firstGroup);
    return trimmedWithLineBreaks(text).toString();
}
