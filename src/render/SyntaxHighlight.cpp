#include "SyntaxHighlight.h"

#include <string_view>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace CodeColors {

const QList<WordList> &wordLists()
{
    static const QList<WordList> lists = {
        {QColor::fromRgbF(0.77f, 0.53f, 0.75f),
         {u"return"_s, u"if"_s,      u"else"_s,   u"for"_s,      u"while"_s,  u"guard"_s,
          u"switch"_s, u"case"_s,    u"break"_s,  u"continue"_s, u"throw"_s,  u"throws"_s,
          u"try"_s,    u"catch"_s,   u"async"_s,  u"await"_s,    u"import"_s, u"export"_s,
          u"from"_s,   u"package"_s, u"default"_s}},
        {QColor::fromRgbF(0.34f, 0.61f, 0.84f),
         {u"func"_s,     u"function"_s, u"def"_s,       u"class"_s,    u"struct"_s,
          u"enum"_s,     u"protocol"_s, u"interface"_s, u"let"_s,      u"var"_s,
          u"const"_s,    u"val"_s,      u"public"_s,    u"private"_s,  u"fileprivate"_s,
          u"internal"_s, u"static"_s,   u"override"_s,  u"mutating"_s, u"typealias"_s,
          u"self"_s,     u"this"_s,     u"super"_s,     u"void"_s}},
        {QColor::fromRgbF(0.31f, 0.79f, 0.69f),
         {u"String"_s,  u"Int"_s,    u"Double"_s,     u"Float"_s, u"Bool"_s,
          u"Boolean"_s, u"Array"_s,  u"Dictionary"_s, u"Set"_s,   u"Optional"_s,
          u"Result"_s,  u"Task"_s,   u"View"_s,       u"Scene"_s, u"App"_s,
          u"Promise"_s, u"Object"_s, u"Any"_s,        u"Data"_s,  u"URL"_s}},
        {QColor::fromRgbF(0.71f, 0.81f, 0.66f),
         {u"true"_s, u"false"_s, u"nil"_s, u"null"_s, u"undefined"_s}},
    };
    return lists;
}

QColor plain()
{
    return QColor::fromRgbF(0.86f, 0.86f, 0.86f);
}

QColor string()
{
    return QColor::fromRgbF(0.81f, 0.57f, 0.47f);
}

QColor comment()
{
    return QColor::fromRgbF(0.42f, 0.6f, 0.33f);
}

} // namespace CodeColors

namespace {

using ColorIndex = quint8;

QList<ColoredRun> runsOf(const QString &text, const TextColoring &coloring)
{
    const std::vector<ColorIndex> &indexes = coloring.indexes;
    qsizetype changes = 0;
    for (std::size_t i = 1; i < indexes.size(); ++i)
        changes += indexes[i] != indexes[i - 1];
    QList<ColoredRun> runs;
    runs.reserve(changes + 1);
    qsizetype start = 0;
    for (qsizetype i = 1; i <= text.size(); ++i) {
        if (i < text.size() && indexes[i] == indexes[start]) continue;
        runs.append(ColoredRun{text.sliced(start, i - start), coloring.palette[indexes[start]]});
        start = i;
    }
    return runs;
}

// Quoted strings, as "\"[^\"]*\"|'[^']*'" finds them left to right: each quote to the next of
// its kind; a quote without one is passed over.
void paintQuoted(std::vector<ColorIndex> &indexes, QStringView text, ColorIndex color)
{
    bool closerLeft[2] = {true, true}; // once a quote has none, no later one of its kind has
    for (qsizetype p = 0; p < text.size(); ++p) {
        const QChar quote = text[p];
        const bool isDouble = quote == u'"';
        if (!isDouble && quote != u'\'') continue;
        if (!closerLeft[isDouble]) continue;
        const qsizetype close = text.indexOf(quote, p + 1);
        if (close < 0) {
            closerLeft[isDouble] = false;
            continue;
        }
        std::fill(indexes.begin() + p, indexes.begin() + close + 1, color);
        p = close;
    }
}

// What "." stops at when any line terminator ends a line, as in ICU.
bool isLineTerminator(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'\n' && u <= u'\r') || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Line comments, as "//.*|#.*" finds them: from "//" or "#" to the end of the line.
void paintComments(std::vector<ColorIndex> &indexes, QStringView text, ColorIndex color)
{
    for (qsizetype p = 0; p < text.size(); ++p) {
        const bool opens =
            text[p] == u'#' || (text[p] == u'/' && p + 1 < text.size() && text[p + 1] == u'/');
        if (!opens) continue;
        qsizetype end = p + 1;
        while (end < text.size() && !isLineTerminator(text[end]))
            ++end;
        std::fill(indexes.begin() + p, indexes.begin() + end, color);
        p = end - 1;
    }
}

qsizetype codePointLength(const QString &text, qsizetype position)
{
    return text[position].isHighSurrogate() && position + 1 < text.size() &&
                   text[position + 1].isLowSurrogate()
               ? 2
               : 1;
}

// A word character as regular expressions with Unicode properties see it: a letter, a number
// or "_".
bool isWordCharacterAt(const QString &text, qsizetype position)
{
    const QChar c = text[position];
    if (c.unicode() < 0x80) return c.isLetterOrNumber() || c == u'_';
    if (codePointLength(text, position) == 2)
        return QChar::isLetterOrNumber(QChar::surrogateToUcs4(c, text[position + 1]));
    return c.isLetterOrNumber();
}

std::u16string_view keyOf(QStringView word)
{
    return {word.utf16(), size_t(word.size())};
}

} // namespace

TextColoring codeColoring(const QString &code)
{
    static const auto palette = [] {
        QList<QColor> colors{CodeColors::plain()};
        for (const CodeColors::WordList &list : CodeColors::wordLists())
            colors.append(list.color);
        colors << CodeColors::string() << CodeColors::comment();
        return colors;
    }();
    static const auto wordColors = [] {
        std::unordered_map<std::u16string_view, ColorIndex> colors;
        ColorIndex color = 1;
        for (const CodeColors::WordList &list : CodeColors::wordLists()) {
            for (const QString &word : list.words)
                colors.emplace(keyOf(word), color);
            ++color;
        }
        return colors;
    }();
    const ColorIndex stringColor = ColorIndex(palette.size() - 2);
    const ColorIndex commentColor = ColorIndex(palette.size() - 1);

    TextColoring coloring{std::vector<ColorIndex>(code.size(), 0), palette};
    std::vector<ColorIndex> &indexes = coloring.indexes;
    // Every listed word is made of word characters, so "\bword\b" matches exactly where a
    // maximal run of word characters equals the word: one walk over the runs finds the matches
    // of all 70 words, and since no two words match the same characters their order is moot.
    for (qsizetype start = 0; start < code.size();) {
        qsizetype end = start;
        while (end < code.size() && isWordCharacterAt(code, end))
            end += codePointLength(code, end);
        if (end == start) {
            start += codePointLength(code, start);
            continue;
        }
        const auto found = wordColors.find(keyOf(QStringView(code).sliced(start, end - start)));
        if (found != wordColors.end())
            std::fill(indexes.begin() + start, indexes.begin() + end, found->second);
        start = end;
    }
    // The expressions' engine refuses invalid UTF-16 outright, and the colouring always has.
    if (code.isValidUtf16()) {
        paintQuoted(indexes, code, stringColor);
        paintComments(indexes, code, commentColor);
    }
    return coloring;
}

TextColoring diagramColoring(const QString &diagram, const QColor &labelColor,
                             const QColor &accentColor)
{
    // The tokens in their order: "──▶", "-->", "->", "=>", "==>", "▼", "▲", "│", "┌", "┐",
    // "└", "┘", "─", "├", "┤". None of them overlaps itself, so searching each one from after
    // its previous occurrence finds every occurrence; all take the same colour, so one walk
    // marking every occurrence of any token colours the same characters.
    const QStringView text(diagram);
    TextColoring coloring{std::vector<ColorIndex>(diagram.size(), 0), {labelColor, accentColor}};
    std::vector<ColorIndex> &indexes = coloring.indexes;
    const auto mark = [&](qsizetype at, qsizetype length) {
        std::fill(indexes.begin() + at, indexes.begin() + at + length, 1);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QStringView rest = text.sliced(i);
        switch (text[i].unicode()) {
        case u'─':
            mark(i, rest.startsWith(u"──▶") ? 3 : 1);
            break;
        case u'-':
            if (rest.startsWith(u"-->"))
                mark(i, 3);
            else if (rest.startsWith(u"->"))
                mark(i, 2);
            break;
        case u'=':
            if (rest.startsWith(u"==>"))
                mark(i, 3);
            else if (rest.startsWith(u"=>"))
                mark(i, 2);
            break;
        case u'▼':
        case u'▲':
        case u'│':
        case u'┌':
        case u'┐':
        case u'└':
        case u'┘':
        case u'├':
        case u'┤':
            mark(i, 1);
            break;
        default:
            break;
        }
    }
    return coloring;
}

QList<ColoredRun> highlightCode(const QString &code)
{
    return runsOf(code, codeColoring(code));
}

QList<ColoredRun> highlightDiagram(const QString &diagram, const QColor &labelColor,
                                   const QColor &accentColor)
{
    return runsOf(diagram, diagramColoring(diagram, labelColor, accentColor));
}
