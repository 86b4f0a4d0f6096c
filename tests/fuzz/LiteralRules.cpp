/*
 * Computes each conversion the slow, direct way, so that the fuzz target can compare the render
 * functions' output with it. Inline math passes every expression it finds to the LaTeX conversion,
 * which rewrites the text in a fixed series of steps, each working on the result of the one
 * before. Display math cuts a segment into expressions and the lines between them. Code and
 * diagram colouring give one value per UTF-16 code unit, so callers can compare them position by
 * position. The patterns are function-local statics, compiled on first use and kept for later
 * calls.
 */
#include "LiteralRules.h"

#include "render/LatexToUnicode.h"
#include "render/MarkdownBlockParser.h"
#include "render/SyntaxHighlight.h"
#include "render/TextCharacters.h"

#include <QRegularExpression>
#include <QStringList>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Collects every match before changing anything, then edits a copy from the last match to the
// first. A replacement of another length shifts only the text after it, so the offsets of the
// matches still to be handled stay right. Replaced text is not searched again within the same
// call; nested constructs need another call.
template <typename Replacement>
QString replaced(const QString &text, const QRegularExpression &pattern, Replacement replacement)
{
    QList<QRegularExpressionMatch> matches;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext())
        matches.append(it.next());
    QString result = text;
    for (auto m = matches.crbegin(); m != matches.crend(); ++m)
        result.replace(m->capturedStart(), m->capturedLength(), replacement(*m));
    return result;
}

// Works on single UTF-16 code units, so the result has as many units as the input.
QString mapped(const QString &text, QChar (*map)(QChar))
{
    QString result;
    for (QChar c : text)
        result += map(c);
    return result;
}

} // namespace

QString literalConvertLatex(const QString &fragment)
{
    using TextCharacters::trimmed;
    using TextCharacters::trimmedWithLineBreaks;
    // The names after begin and end are not compared: a pmatrix closed by a bmatrix still counts
    // as one matrix. The lazy body ends at the nearest closing command.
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

    QString text = replaced(fragment, matrices, [](const QRegularExpressionMatch &m) {
        QStringList rows;
        for (const QString &row : m.captured(1).split(uR"(\\)"_s)) {
            const QString r = trimmedWithLineBreaks(row).toString();
            if (r.isEmpty()) continue;
            QStringList cells;
            for (const QString &cell : r.split(u'&'))
                cells.append(trimmed(cell).toString());
            rows.append(u'[' + cells.join(u' ') + u']');
        }
        return u'[' + rows.join(u' ') + u']';
    });
    // An argument may not contain braces, so each pass resolves only the innermost fractions.
    // \frac{\frac{1}{2}}{3} becomes \frac{1/2}{3} in the first pass and (1/2)/(3) in the second.
    // After three passes any deeper level is left to the later steps.
    for (int pass = 0; pass < 3; ++pass) {
        if (!fractions.match(text).hasMatch()) break;
        text = replaced(text, fractions, [](const QRegularExpressionMatch &m) {
            const QString n = m.captured(1);
            const QString d = m.captured(2);
            // Only when both parts are one character can the parentheses go: \frac{1}{2} gives
            // 1/2, but \frac{a+b}{2} gives (a+b)/(2).
            if (TextCharacters::characterCount(n) == 1 && TextCharacters::characterCount(d) == 1)
                return n + u'/' + d;
            return u'(' + n + u")/("_s + d + u')';
        });
    }
    text = replaced(text, roots, [](const QRegularExpressionMatch &m) {
        return u"√("_s + m.captured(1) + u')';
    });
    const auto first = [](const QRegularExpressionMatch &m) { return m.captured(1); };
    text = replaced(text, textCommands, first);
    // This is plain substring replacement in table order. An entry also matches at the start of a
    // longer command, so the order of the table affects the outcome.
    for (const LatexTables::SymbolReplacement &symbol : LatexTables::latexSymbolTable())
        text.replace(symbol.latex, symbol.unicode);
    const auto up = [](const QRegularExpressionMatch &m) {
        return mapped(m.captured(1), LatexTables::superscriptOf);
    };
    const auto down = [](const QRegularExpressionMatch &m) {
        return mapped(m.captured(1), LatexTables::subscriptOf);
    };
    // Braced scripts go before single ones, so a script inside braces is mapped unit by unit with
    // the rest: in x^{a_1} the whole of "a_1" goes through superscriptOf. Without braces only one
    // character is taken, so x^10 raises the 1 and leaves the 0.
    text = replaced(text, bracedSuperscript, up);
    text = replaced(text, singleSuperscript, up);
    text = replaced(text, bracedSubscript, down);
    text = replaced(text, singleSubscript, down);
    // Must stay after the symbol table, whose entries need their backslash to be found. Whatever
    // command is still there keeps its name as plain text.
    text = replaced(text, commands, first);
    return trimmedWithLineBreaks(text).toString();
}

QString literalConvertInlineMath(const QString &text)
{
    // The dollar form needs a single dollar on each side and stays on one line, so $$x$$ is left
    // alone. The parenthesis form may span lines.
    static const QRegularExpression inlineMath(
        uR"(\\\(([\s\S]*?)\\\)|(?<!\$)\$(?!\$)([^\n$]+?)\$(?!\$))"_s);
    return replaced(text, inlineMath, [](const QRegularExpressionMatch &m) {
        // Only the group of the alternative that matched took part in the match, and hasCaptured
        // tells which one that was, even if it captured nothing.
        return literalConvertLatex(m.captured(m.hasCaptured(1) ? 1 : 2));
    });
}

QList<MarkdownBlock> literalSplitDisplayMath(const QString &segment)
{
    // The alternatives are bracketed math, double dollars, and single dollars around a matrix.
    // Only the matrix body in the last form may contain line breaks or dollars; the text around it
    // may not.
    static const QRegularExpression displayMath(
        uR"(\\\[([\s\S]*?)\\\]|\$\$([\s\S]*?)\$\$|\$([^$\n]*\\begin\{(?:bmatrix|pmatrix|vmatrix|matrix)\}[\s\S]*?\\end\{(?:bmatrix|pmatrix|vmatrix|matrix)\}[^$\n]*)\$)"_s);
    QList<MarkdownBlock> blocks;
    const auto appendLines = [&](QStringView text) {
        const QStringView part = TextCharacters::trimmedWithLineBreaks(text);
        if (!part.isEmpty()) blocks.append(MarkdownParsing::parseBlockLines(part));
    };
    // previousEnd marks the end of the last expression, so the text between two matches is parsed
    // as lines exactly once and blocks keep their source order. For "a $$x$$ b" that is the lines
    // of "a", the expression "x", then the lines of "b".
    qsizetype previousEnd = 0;
    QRegularExpressionMatchIterator it = displayMath.globalMatch(segment);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        appendLines(QStringView(segment).sliced(previousEnd, m.capturedStart() - previousEnd));
        const int group = m.hasCaptured(1) ? 1 : m.hasCaptured(2) ? 2 : 3;
        const QStringView expression = TextCharacters::trimmedWithLineBreaks(m.capturedView(group));
        // An empty expression gives no block, but its delimiters are still consumed and split the
        // lines around them.
        if (!expression.isEmpty()) blocks.append(MarkdownBlocks::Math{expression.toString()});
        previousEnd = m.capturedEnd();
    }
    appendLines(QStringView(segment).sliced(previousEnd));
    return blocks;
}

qsizetype literalNumberedMarkerLength(const QString &line)
{
    // Unicode properties let \d and \s match digits and spaces outside ASCII. "12. abc" gives 4,
    // counting the space; "12." with nothing after it gives 0.
    static const QRegularExpression marker(uR"(^\d+[\.\)]\s+)"_s,
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch m = marker.match(line);
    return m.hasMatch() ? m.capturedEnd() : 0;
}

QList<QRgb> literalCodeColours(const QString &code)
{
    struct Rule {
        QRegularExpression pattern;
        QRgb colour;
    };
    // Order is priority, since a later rule paints over an earlier one: words, then strings, then
    // comments. In "a#b", quotes included, units 0 and 1 end up as string and units 2 to 4 as
    // comment.
    static const std::vector<Rule> rules = [] {
        std::vector<Rule> all;
        for (const CodeColors::WordList &list : CodeColors::wordLists()) {
            for (const QString &word : list.words)
                all.push_back(
                    {QRegularExpression(u"\\b"_s + QRegularExpression::escape(word) + u"\\b"_s,
                                        QRegularExpression::UseUnicodePropertiesOption),
                     list.color.rgba()});
        }
        all.push_back({QRegularExpression(uR"("[^"]*"|'[^']*')"_s), CodeColors::string().rgba()});
        // (*ANY) makes the dot stop at every Unicode line ending, such as a carriage return or
        // U+2028, and not only at a line feed. It has to stand at the very start of the pattern.
        all.push_back({QRegularExpression(uR"((*ANY)//.*|#.*)"_s), CodeColors::comment().rgba()});
        return all;
    }();
    QList<QRgb> colours(code.size(), CodeColors::plain().rgba());
    for (const Rule &rule : rules) {
        QRegularExpressionMatchIterator it = rule.pattern.globalMatch(code);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            std::fill(colours.begin() + m.capturedStart(), colours.begin() + m.capturedEnd(),
                      rule.colour);
        }
    }
    return colours;
}

QList<bool> literalDiagramAccents(const QString &diagram)
{
    static const QStringList tokens = {u"──▶"_s, u"-->"_s, u"->"_s, u"=>"_s, u"==>"_s,
                                       u"▼"_s,   u"▲"_s,   u"│"_s,  u"┌"_s,  u"┐"_s,
                                       u"└"_s,   u"┘"_s,   u"─"_s,  u"├"_s,  u"┤"_s};
    // Tokens only ever set flags to true, so their order does not matter where they overlap: in
    // "a-->b" the longer arrow marks units 1 to 3 and "->" marks 2 and 3 again.
    QList<bool> accents(diagram.size(), false);
    for (const QString &token : tokens) {
        for (qsizetype at = diagram.indexOf(token); at >= 0;
             at = diagram.indexOf(token, at + token.size()))
            std::fill(accents.begin() + at, accents.begin() + at + token.size(), true);
    }
    return accents;
}

std::optional<AngleBracketScanner::Match> literalAngleBracketMatch(const QString &text,
                                                                   qsizetype position)
{
    // The scheme has 2 to 32 characters, so <a:b> is no autolink.
    static const QRegularExpression uriAutolink(
        uR"(<([A-Za-z][A-Za-z0-9+.\-]{1,31}:[^\x00-\x20<>]*)>)"_s);
    static const QRegularExpression emailAutolink(
        uR"(<([a-zA-Z0-9.!#$%&'*+/=?^_`{|}~\-]+@[a-zA-Z0-9](?:[a-zA-Z0-9\-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9\-]{0,61}[a-zA-Z0-9])?)*)>)"_s);
    static const QRegularExpression rawHtml(
        uR"(<(?:[A-Za-z][A-Za-z0-9\-]*(?:\s+[a-zA-Z_:][a-zA-Z0-9_.:\-]*(?:\s*=\s*(?:[^"'=<>`\x00-\x20]+|'[^']*'|"[^"]*"))?)*\s*/?>)"
        uR"(|/[A-Za-z][A-Za-z0-9\-]*\s*>)"
        uR"(|!--(?:-?>|[\s\S]*?-->))"
        uR"(|\?[\s\S]*?\?>)"
        uR"(|![A-Za-z][^>]*>)"
        uR"(|!\[CDATA\[[\s\S]*?\]\]>))"_s);
    // Anchoring makes the match start exactly at the position; without it the engine would search
    // on and report a later bracket.
    const auto matchHere = [&](const QRegularExpression &pattern) {
        return pattern.match(text, position, QRegularExpression::NormalMatch,
                             QRegularExpression::AnchorAtOffsetMatchOption);
    };
    // Autolinks are tried before raw HTML because both can fit: <!a@b> is an email address and
    // also a declaration. As an autolink it gives 1, 5 and 6, the bounds of the text inside the
    // brackets and the end after ">"; as HTML it would give 0, 6 and 6.
    for (const QRegularExpression *autolink : {&uriAutolink, &emailAutolink}) {
        const QRegularExpressionMatch match = matchHere(*autolink);
        if (match.hasMatch())
            return AngleBracketScanner::Match{match.capturedStart(1), match.capturedEnd(1),
                                              match.capturedEnd()};
    }
    const QRegularExpressionMatch html = matchHere(rawHtml);
    if (!html.hasMatch()) return std::nullopt;
    return AngleBracketScanner::Match{html.capturedStart(), html.capturedEnd(), html.capturedEnd()};
}
