#include "LatexToUnicode.h"

#include "MarkupWriter.h"
#include "RegexReplace.h"
#include "TextCharacters.h"

#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bitset>
#include <optional>
#include <string_view>

using namespace Qt::StringLiterals;
using namespace TextCharacters;

namespace LatexTables {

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

QChar superscriptOf(QChar c)
{
    switch (c.unicode()) {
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

QChar subscriptOf(QChar c)
{
    switch (c.unicode()) {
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

} // namespace LatexTables

namespace {

using namespace LatexTables;

using CharacterMap = QChar (*)(QChar);

void appendMapped(QString &result, QStringView text, CharacterMap map)
{
    for (QChar c : text)
        result += map(c);
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

struct ScriptMatch {
    qsizetype contentStart;
    qsizetype contentEnd;
    qsizetype end;
};

// "{", one or more characters other than braces, "}", from `open`: "\{([^{}]+)\}".
std::optional<ScriptMatch> bracedGroupAt(const QString &text, qsizetype open)
{
    if (open >= text.size() || text[open] != u'{') return std::nullopt;
    qsizetype close = open + 1;
    while (close < text.size() && text[close] != u'{' && text[close] != u'}')
        ++close;
    if (close == open + 1 || close >= text.size() || text[close] != u'}') return std::nullopt;
    return ScriptMatch{open + 1, close, close + 1};
}

// Replaces each match that `matchAfter(position after a marker)` finds, left to right and
// without overlap as a regular-expression scan would, by its content mapped.
template <typename MatchAfter>
QString replaceAtMarkers(const QString &text, QChar marker, CharacterMap map, MatchAfter matchAfter)
{
    QString result;
    qsizetype copied = 0;
    for (qsizetype p = text.indexOf(marker); p >= 0; p = text.indexOf(marker, p + 1)) {
        const std::optional<ScriptMatch> match = matchAfter(p + 1);
        if (!match) continue;
        if (copied == 0) result.reserve(text.size()); // a replacement only shortens
        result += QStringView(text).sliced(copied, p - copied);
        appendMapped(
            result,
            QStringView(text).sliced(match->contentStart, match->contentEnd - match->contentStart),
            map);
        copied = match->end;
        p = match->end - 1;
    }
    if (copied == 0) return text;
    result += QStringView(text).sliced(copied);
    return result;
}

// A set of ASCII characters, looked up.
using AsciiSet = std::array<bool, 128>;

constexpr AsciiSet asciiSet(std::u16string_view characters)
{
    AsciiSet set{};
    for (char16_t c : characters)
        set[c] = true;
    return set;
}

bool isIn(QChar c, const AsciiSet &set)
{
    return c.unicode() < set.size() && set[c.unicode()];
}

// The characters a caret or an underscore raises or lowers without braces.
constexpr AsciiSet superscriptedAlone = asciiSet(u"0123456789nTi");
constexpr AsciiSet subscriptedAlone = asciiSet(u"0123456789ijnkx");

// Steps 6 to 9 for one marker: "\^\{([^{}]+)\}" then "\^([0-9nTi])", or "_\{([^{}]+)\}"
// then "_([0-9ijnkx])".
QString replaceScripts(const QString &text, QChar marker, CharacterMap map,
                       const AsciiSet &singleCharacters)
{
    const QString braced = replaceAtMarkers(
        text, marker, map, [&](qsizetype after) { return bracedGroupAt(text, after); });
    return replaceAtMarkers(
        braced, marker, map, [&](qsizetype after) -> std::optional<ScriptMatch> {
            if (after < braced.size() && isIn(braced[after], singleCharacters))
                return ScriptMatch{after, after + 1, after + 1};
            return std::nullopt;
        });
}

// Step 10: "\\([a-zA-Z]+)" becomes its letters, so every backslash before a letter goes. In
// place: the text only shortens.
void removeCommandBackslashes(QString &text)
{
    const auto isCommandBackslash = [&text](qsizetype i) {
        return text[i] == u'\\' && i + 1 < text.size() && isAsciiLetter(text[i + 1]);
    };
    qsizetype kept = 0;
    while (kept < text.size() && !isCommandBackslash(kept))
        ++kept;
    if (kept == text.size()) return;
    QChar *const units = text.data();
    for (qsizetype i = kept; i < text.size(); ++i) {
        if (!isCommandBackslash(i)) units[kept++] = units[i];
    }
    text.truncate(kept);
}

QString matrixAsBrackets(QStringView body)
{
    QString brackets = u"["_s;
    bool firstRow = true;
    forEachPart(body, uR"(\\)", [&](QStringView row) {
        row = trimmedWithLineBreaks(row);
        if (row.isEmpty()) return;
        brackets += firstRow ? u"["_s : u" ["_s;
        firstRow = false;
        bool firstCell = true;
        forEachPart(row, u"&", [&](QStringView cell) {
            if (!firstCell) brackets += u' ';
            firstCell = false;
            brackets += trimmed(cell);
        });
        brackets += u']';
    });
    return brackets + u']';
}

// What follows the backslashes of a text: the runs of ASCII letters (command names) and the
// other ASCII characters. A LaTeX literal "\\name" can only occur where a name starts with it.
class BackslashFollowers {
public:
    explicit BackslashFollowers(QStringView text)
    {
        for (qsizetype i = text.indexOf(u'\\'); i >= 0 && i + 1 < text.size();
             i = text.indexOf(u'\\', i + 1)) {
            qsizetype end = i + 1;
            while (end < text.size() && isAsciiLetter(text[end]))
                ++end;
            if (end > i + 1) {
                m_names.append(text.sliced(i + 1, end - i - 1));
                m_initials.set(text[i + 1].unicode());
            } else if (text[i + 1].unicode() < 128)
                m_others.set(text[i + 1].unicode());
        }
    }

    // Whether "\\" + `literal` may occur in the text.
    bool mayContain(QStringView literal) const
    {
        if (!isAsciiLetter(literal.front()))
            return literal.front().unicode() < 128 && m_others.test(literal.front().unicode());
        if (!m_initials.test(literal.front().unicode())) return false;
        return std::any_of(m_names.begin(), m_names.end(),
                           [&](QStringView name) { return name.startsWith(literal); });
    }

    bool hasName(QStringView name) const { return m_names.contains(name); }

private:
    QVarLengthArray<QStringView, 8> m_names;
    std::bitset<128> m_initials; // of the names, to rule most literals out at once
    std::bitset<128> m_others;
};

// The table in order, each entry over the whole text, skipping entries that cannot occur.
// Every replacement shortens the text, and a removal can bring new characters after a
// backslash, so the followers are found again after each one that applied.
void replaceSymbols(QString &text, const BackslashFollowers *followersOfText)
{
    std::optional<BackslashFollowers> found;
    const BackslashFollowers *followers = followersOfText ? followersOfText : &found.emplace(text);
    for (const SymbolReplacement &symbol : latexSymbolTable()) {
        if (!followers->mayContain(QStringView(symbol.latex).sliced(1))) continue;
        const qsizetype sizeBefore = text.size();
        text.replace(symbol.latex, symbol.unicode);
        if (text.size() != sizeBefore) followers = &found.emplace(text);
    }
}

// The literals of the symbol table by the character after their backslash.
const std::array<QList<QStringView>, 128> &tableLiteralsByInitial()
{
    static const std::array<QList<QStringView>, 128> byInitial = [] {
        std::array<QList<QStringView>, 128> literals;
        for (const SymbolReplacement &symbol : latexSymbolTable())
            literals[symbol.latex[1].unicode()].append(symbol.latex);
        return literals;
    }();
    return byInitial;
}

// The characters a step of the rewriting needs, all from the backslash to "{".
constexpr char16_t firstStepCharacter = u'\\';
constexpr std::uint64_t stepCharacters =
    std::uint64_t(1) << (u'\\' - firstStepCharacter) | std::uint64_t(1) << (u'^' - firstStepCharacter) |
    std::uint64_t(1) << (u'_' - firstStepCharacter) | std::uint64_t(1) << (u'{' - firstStepCharacter);

bool isStepCharacter(char16_t c)
{
    const unsigned offset = unsigned(c) - firstStepCharacter;
    return offset < 64 && ((stepCharacters >> offset) & 1) != 0;
}

// The fragment trimmed and rewritten from `out` on, which has room for it, when no step but the
// single-character scripts and the removal of command backslashes applies: every other step
// needs a "{" or a literal of the symbol table. Returns the end of what it wrote, or null when
// another step applies. No step makes or takes whitespace, the scripts take no backslash and
// the marks of the two scripts never overlap, so one pass does what the steps do one after
// another.
char16_t *rewriteCharacters(QStringView fragment, char16_t *out)
{
    fragment = trimmedWithLineBreaks(fragment);
    for (qsizetype i = 0; i < fragment.size(); ++i) {
        const char16_t c = fragment[i].unicode();
        if (!isStepCharacter(c)) {
            *out++ = c;
            continue;
        }
        const QChar next = i + 1 < fragment.size() ? fragment[i + 1] : QChar();
        if (c == u'{') return nullptr;
        if (c == u'^' && isIn(next, superscriptedAlone)) {
            *out++ = superscriptOf(next).unicode();
            ++i;
        } else if (c == u'_' && isIn(next, subscriptedAlone)) {
            *out++ = subscriptOf(next).unicode();
            ++i;
        } else if (c == u'\\' && next.unicode() < 128) {
            const QStringView rest = fragment.sliced(i);
            for (QStringView literal : tableLiteralsByInitial()[next.unicode()]) {
                if (rest.startsWith(literal)) return nullptr;
            }
            if (!isAsciiLetter(next)) *out++ = c;
        } else {
            *out++ = c;
        }
    }
    return out;
}

// Every step needs a backslash, a caret or an underscore.
bool needsSteps(QStringView fragment)
{
    return std::any_of(fragment.begin(), fragment.end(),
                       [](QChar c) { return c == u'\\' || c == u'^' || c == u'_'; });
}

// The text without spaces and line breaks at its ends, sharing its data when it has none.
QString trimmedCopy(const QString &text)
{
    const QStringView trimmed = trimmedWithLineBreaks(text);
    return trimmed.size() == text.size() ? text : trimmed.toString();
}

QString fraction(QStringView numerator, QStringView denominator)
{
    if (characterCount(numerator) == 1 && characterCount(denominator) == 1)
        return numerator.toString() + u'/' + denominator.toString();
    return u'(' + numerator.toString() + u")/("_s + denominator.toString() + u')';
}

} // namespace

// Each step runs only when the text holds what its pattern needs: most fragments need few of
// the steps, and a skipped step could not have matched.
QString convertLatex(const QString &fragment)
{
    static const QRegularExpression matrices(
        uR"(\\begin\{(?:bmatrix|pmatrix|vmatrix|matrix)\}([\s\S]*?)\\end\{(?:bmatrix|pmatrix|vmatrix|matrix)\})"_s);
    static const QRegularExpression fractions(uR"(\\frac\{([^{}]+)\}\{([^{}]+)\})"_s);
    static const QRegularExpression roots(uR"(\\sqrt\{([^{}]+)\})"_s);
    static const QRegularExpression textCommands(
        uR"(\\(?:text|mathbf|mathrm|mathit|operatorname)\{([^{}]*)\})"_s);
    constexpr int fractionPasses = 3;

    if (!needsSteps(fragment)) return trimmedCopy(fragment);
    {
        QString rewritten(fragment.size(), Qt::Uninitialized);
        char16_t *const begin = reinterpret_cast<char16_t *>(rewritten.data());
        if (const char16_t *end = rewriteCharacters(fragment, begin)) {
            rewritten.truncate(end - begin);
            return rewritten;
        }
    }
    // Steps 1 to 3 bring no new command names together, so the names of the fragment decide
    // which of them can match.
    const BackslashFollowers commands(fragment);
    QString text = fragment;
    if (commands.hasName(u"begin")) {
        text = replaceEachMatch(text, matrices, [](const QRegularExpressionMatch &m) {
            return matrixAsBrackets(m.capturedView(1));
        });
    }
    for (int pass = 0; pass < fractionPasses && commands.hasName(u"frac"); ++pass) {
        // A replaced fraction is always shorter, so an unchanged size means no match.
        const qsizetype sizeBefore = text.size();
        text = replaceEachMatch(text, fractions, [](const QRegularExpressionMatch &m) {
            return fraction(m.capturedView(1), m.capturedView(2));
        });
        if (text.size() == sizeBefore) break;
    }
    if (commands.hasName(u"sqrt")) {
        text = replaceEachMatch(text, roots, [](const QRegularExpressionMatch &m) {
            return u"√("_s + m.capturedView(1).toString() + u')';
        });
    }
    const auto firstGroup = [](const QRegularExpressionMatch &m) { return m.captured(1); };
    if (commands.hasName(u"text") || commands.hasName(u"mathbf") || commands.hasName(u"mathrm") ||
        commands.hasName(u"mathit") || commands.hasName(u"operatorname"))
        text = replaceEachMatch(text, textCommands, firstGroup);
    // Still the fragment itself when no step above applied, with the followers found already.
    if (text.contains(u'\\'))
        replaceSymbols(text, text.constData() == fragment.constData() ? &commands : nullptr);
    if (text.contains(u'^')) text = replaceScripts(text, u'^', superscriptOf, superscriptedAlone);
    if (text.contains(u'_')) text = replaceScripts(text, u'_', subscriptOf, subscriptedAlone);
    if (text.contains(u'\\')) removeCommandBackslashes(text);
    return trimmedCopy(text);
}

void appendConvertedLatex(QStringView fragment, MarkupWriter &out)
{
    bool rewritten = true;
    out.appendThrough(fragment.size(), [&](char16_t *to) {
        char16_t *const end = rewriteCharacters(fragment, to);
        rewritten = end != nullptr;
        return rewritten ? end : to;
    });
    if (!rewritten) out.append(convertLatex(fragment.toString()));
}
