/*
 * Checks the conversion of LaTeX to Unicode text at three levels: a bare expression, the math
 * spans inside a sentence, and display math cut into text and matrix tokens. The first two compare
 * strings directly. Tokens are first turned into JSON lines by describe, for the actual and the
 * expected list alike, so a failure prints something readable.
 */
#include "render/InlineMath.h"
#include "render/LatexToUnicode.h"
#include "render/MathTokenizer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using Tokens = QList<MathToken>;

namespace {

// Writes one line of compact JSON per token. QJsonObject keeps its keys sorted, so the order of
// fields in the map has no influence, but a field that mathTokenToVariantMap leaves out is not
// compared.
QString describe(const Tokens &tokens)
{
    QStringList parts;
    for (const MathToken &token : tokens)
        parts.append(QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(mathTokenToVariantMap(token)))
                .toJson(QJsonDocument::Compact)));
    return parts.join(u'\n');
}

} // namespace

class TestMathConversion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void convertsLatex_data();
    void convertsLatex();
    void convertsInlineMath_data();
    void convertsInlineMath();
    void tokenizesDisplayMath_data();
    void tokenizesDisplayMath();
};

void TestMathConversion::convertsLatex_data()
{
    QTest::addColumn<QString>("latex");
    QTest::addColumn<QString>("expected");

    QTest::newRow("scripts and a fraction")
        << uR"(x^2 + y_{ij} = \frac{a}{b})"_s << u"x² + yᵢⱼ = a/b"_s;
    // The inner fraction becomes 1/2 first. As that is longer than one character, the outer
    // fraction puts parentheses around its parts.
    QTest::newRow("nested fraction resolves from the inside")
        << uR"(\frac{\frac{1}{2}}{x+1})"_s << u"(1/2)/(x+1)"_s;
    // Parentheses go around both parts as soon as one is longer than a character, which is why the
    // single c and d have them too.
    QTest::newRow("three levels of fractions")
        << uR"(\frac{\frac{\frac{a}{b}}{c}}{d})"_s << u"((a/b)/(c))/(d)"_s;
    // Three levels are resolved from the inside. The outermost command is left over and only loses
    // its backslash, keeping its braces.
    QTest::newRow("a fourth level stays")
        << uR"(\frac{\frac{\frac{\frac{a}{b}}{c}}{d}}{e})"_s << u"frac{((a/b)/(c))/(d)}{e}"_s;
    // Both parts take two UTF-16 units, a letter with a combining accent and a surrogate pair.
    // Counting units would add parentheses.
    QTest::newRow("one-character parts are counted as characters")
        << u"\\frac{e\u0301}{👍}"_s << u"e\u0301/👍"_s;
    QTest::newRow("root and symbols") << uR"(\sqrt{x^2+1} \leq \infty)"_s << u"√(x²+1) ≤ ∞"_s;
    // The equals sign has no lowered form in use here, so it stays on the line between the lowered
    // i and 1.
    QTest::newRow("sum with limits") << uR"(\sum_{i=1}^{n} i)"_s << u"∑ᵢ=₁ⁿ i"_s;
    QTest::newRow("braced superscript") << uR"(e^{-i\pi})"_s << u"e⁻ⁱπ"_s;
    QTest::newRow("transpose") << u"A^T"_s << u"Aᵀ"_s;
    QTest::newRow("bold vector with subscript") << uR"(\mathbf{v}_k)"_s << u"vₖ"_s;
    QTest::newRow("sizing commands vanish") << uR"(\left( a \right))"_s << u"( a )"_s;
    QTest::newRow("replacements ignore word boundaries") << uR"(\int_0^1 f)"_s << u"∈t₀¹ f"_s;
    // The wide space command gives four spaces, which follow the one already typed, so five
    // precede the bar.
    QTest::newRow("longer commands are listed first")
        << uR"(\implies \iff \qquad| \Rightarrow \rightarrow \to \leftarrow)"_s
        << u"⟹ ⟺     | ⇒ → → ←"_s;
    // The thin and medium spaces become one space each, the negative one becomes nothing, and the
    // quad gives two in addition to the typed space.
    QTest::newRow("spacing commands") << uR"(a\,b\;c\!d\quad e)"_s << u"a b cd   e"_s;
    QTest::newRow("carets and underscores without a form stay")
        << uR"(x^a + y_m + z^{})"_s << u"x^a + y_m + z^{}"_s;
    // A bare sign after a caret or underscore is left alone. In braces the raised signs have a
    // form, while the lowered minus merely loses its braces and underscore.
    QTest::newRow("signs are raised only in braces")
        << uR"(x^+ x^{-1} y^{+} z_- z_{-})"_s << u"x^+ x⁻¹ y⁺ z_- z-"_s;
    QTest::newRow("braces go even where no character has a form")
        << uR"(x^{ab} y_{qr})"_s << u"xab yqr"_s;
    // The braces of the text command go too, and its inner trailing space meets the space after
    // it, giving two.
    QTest::newRow("unknown commands lose their backslash")
        << uR"(\log x + \text{if } y \operatorname{tr} A)"_s << u"log x + if  y tr A"_s;
    QTest::newRow("matrix as brackets")
        << uR"(\begin{bmatrix}1&2\\3&4\end{bmatrix})"_s << u"[[1 2] [3 4]]"_s;
    // convertLatex accepts different matrix kinds at the two ends and drops rows without content.
    // tokenizeMath is stricter about the kinds.
    QTest::newRow("matrix with mismatched kinds and empty rows")
        << u"\\begin{pmatrix} a & b \\\\ \n \\\\ c & d \\\\ \\end{vmatrix}"_s << u"[[a b] [c d]]"_s;
    QTest::newRow("result is trimmed with line breaks") << u" \n\t x \n"_s << u"x"_s;
    QTest::newRow("plain text passes through") << u"no math here"_s << u"no math here"_s;
}

void TestMathConversion::convertsLatex()
{
    QFETCH(QString, latex);
    QFETCH(QString, expected);
    QCOMPARE(convertLatex(latex), expected);
}

void TestMathConversion::convertsInlineMath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("both span forms")
        << uR"(The area is $\pi r^2$ and \(a_1\).)"_s << u"The area is π r² and a₁."_s;
    // The text between the two dollar signs counts as a span. Its content is trimmed, so the space
    // before the second dollar is lost.
    QTest::newRow("dollar amounts are taken for math")
        << u"costs $5 and $10"_s << u"costs 5 and10"_s;
    QTest::newRow("double dollars stay") << u"$$x$$ stays"_s << u"$$x$$ stays"_s;
    QTest::newRow("a lone dollar stays") << u"only $5 today"_s << u"only $5 today"_s;
    // The first dollar finds no partner on its line and stays. The second then pairs with the
    // third, the trimmed word between them joins its neighbours, and the last dollar is left
    // alone.
    QTest::newRow("a dollar span never crosses a line break")
        << u"$a\nb$ and $c$"_s << u"$a\nbandc$"_s;
    QTest::newRow("parenthesis span crosses lines") << uR"(see \(x +
y\) here)"_s << u"see x +\ny here"_s;
    // Two adjacent dollars stay, whereas a span holding only a space is converted and trimmed to
    // nothing.
    QTest::newRow("a span with nothing in it stays") << u"$$ and $ $"_s << u"$$ and "_s;
    QTest::newRow("many spans, replaced in place")
        << uR"($\alpha$, $\beta$, $\gamma$; \(\delta\))"_s << u"α, β, γ; δ"_s;
}

void TestMathConversion::convertsInlineMath()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(convertInlineMath(text), expected);
}

void TestMathConversion::tokenizesDisplayMath_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<Tokens>("expected");
    using namespace MathTokens;

    // The text on both sides is trimmed but stays LaTeX, unlike the cells of a matrix.
    QTest::newRow("text around a matrix")
        << uR"(A = \begin{pmatrix}a&b\\c&d\end{pmatrix} \cdot x)"_s
        << Tokens{Text{u"A ="_s}, Matrix{u"pmatrix"_s, {{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}},
                  Text{uR"(\cdot x)"_s}};
    QTest::newRow("mismatched kinds stay text")
        << uR"(\begin{bmatrix}1\end{pmatrix})"_s
        << Tokens{Text{uR"(\begin{bmatrix}1\end{pmatrix})"_s}};
    // Cells are trimmed and converted one by one, and the short second row is not padded to the
    // width of the first.
    QTest::newRow("cells are converted, rows are uneven")
        << u"\\begin{vmatrix}\n\\alpha & x^2 & \\frac{1}{2} \\\\\n y_1 \n\\end{vmatrix}"_s
        << Tokens{Matrix{u"vmatrix"_s, {{u"α"_s, u"x²"_s, u"1/2"_s}, {u"y₁"_s}}}};
    // No empty text token may appear between the two.
    QTest::newRow("two matrices side by side")
        << uR"(\begin{matrix}1\end{matrix}\begin{bmatrix}2\end{bmatrix})"_s
        << Tokens{Matrix{u"matrix"_s, {{u"1"_s}}}, Matrix{u"bmatrix"_s, {{u"2"_s}}}};
    // The matrix leaves no token, yet the texts around it stay two tokens and are not joined.
    QTest::newRow("a matrix without rows is dropped")
        << uR"(x \begin{bmatrix} \\ \end{bmatrix} y)"_s << Tokens{Text{u"x"_s}, Text{u"y"_s}};
    QTest::newRow("no matrix: the whole expression, untrimmed")
        << u" E = mc^2 "_s << Tokens{Text{u" E = mc^2 "_s}};
}

void TestMathConversion::tokenizesDisplayMath()
{
    QFETCH(QString, expression);
    QFETCH(Tokens, expected);
    // Both lists pass through the same function, so the comparison covers the number, order, kind
    // and exported fields of the tokens.
    QCOMPARE(describe(tokenizeMath(expression)), describe(expected));
}

QTEST_GUILESS_MAIN(TestMathConversion)
#include "test_math_conversion.moc"
