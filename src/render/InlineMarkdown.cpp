#include "InlineMarkdown.h"

#include "AngleBracketScanner.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int maximumDestinationParentheses = 32;

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'!' && u <= u'/') || (u >= u':' && u <= u'@') || (u >= u'[' && u <= u'`') ||
           (u >= u'{' && u <= u'~');
}

bool isLineEnding(QChar c)
{
    return c == u'\n' || c == u'\r';
}

bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isUnicodeWhitespace(char32_t c)
{
    return c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r' ||
           QChar::category(c) == QChar::Separator_Space;
}

bool isUnicodePunctuation(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
        return true;
    default:
        return false;
    }
}

bool isSpecial(QChar c)
{
    switch (c.unicode()) {
    case u'\\':
    case u'`':
    case u'*':
    case u'_':
    case u'[':
    case u']':
    case u'!':
    case u'<':
        return true;
    default:
        return false;
    }
}

enum class PieceKind { text, code, delimiter, bracket };

struct Piece {
    PieceKind kind;
    QString text;
};

// An entry of the delimiter stack: a run of "*" or "_" that may open or close emphasis.
// Entries are linked so that removing any of them is constant time.
struct Delimiter {
    qsizetype piece;
    QChar character;
    int remaining;
    int length; // of the whole run, for the rule of three
    bool canOpen;
    bool canClose;
    int previous;
    int next;
};

struct Bracket {
    qsizetype piece;
    int delimiterBottom;
    bool isImage;
    bool active;
};

struct EmphasisSpan {
    qsizetype openerPiece; // the span covers the pieces strictly between
    qsizetype closerPiece;
    bool isStrong;
};

// Where the runs of backticks are, by length, so that finding the closing run of a code span
// is a lookup instead of a scan.
class BacktickRuns {
public:
    explicit BacktickRuns(QStringView text)
    {
        for (qsizetype i = 0; i < text.size();) {
            if (text[i] != u'`') {
                ++i;
                continue;
            }
            const qsizetype start = i;
            while (i < text.size() && text[i] == u'`')
                ++i;
            m_startsByLength[i - start].push_back(start);
        }
    }

    std::optional<qsizetype> firstRunFrom(qsizetype position, qsizetype length) const
    {
        const auto found = m_startsByLength.constFind(length);
        if (found == m_startsByLength.cend()) return std::nullopt;
        const auto next = std::lower_bound(found->begin(), found->end(), position);
        if (next == found->end()) return std::nullopt;
        return *next;
    }

private:
    QHash<qsizetype, std::vector<qsizetype>> m_startsByLength;
};

class InlineParser {
public:
    explicit InlineParser(QStringView text) : m_text(text)
    {
        constexpr qsizetype typicalPieces = 16;
        m_pieces.reserve(typicalPieces);
        m_delimiters.reserve(typicalPieces);
    }

    QList<StyledRun> parse()
    {
        while (m_position < m_text.size())
            parseNext();
        processEmphasis(-1);
        return styledRuns();
    }

private:
    QChar at(qsizetype position) const
    {
        return position < m_text.size() ? m_text[position] : QChar();
    }

    char32_t codePointBefore(qsizetype position) const
    {
        if (position <= 0) return U'\n';
        const QChar last = m_text[position - 1];
        if (last.isLowSurrogate() && position >= 2 && m_text[position - 2].isHighSurrogate())
            return QChar::surrogateToUcs4(m_text[position - 2], last);
        return last.unicode();
    }

    char32_t codePointAt(qsizetype position) const
    {
        if (position >= m_text.size()) return U'\n';
        const QChar first = m_text[position];
        if (first.isHighSurrogate() && position + 1 < m_text.size() &&
            m_text[position + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(first, m_text[position + 1]);
        return first.unicode();
    }

    void appendLiteral(QStringView literal)
    {
        if (!m_pieces.isEmpty() && m_pieces.back().kind == PieceKind::text)
            m_pieces.back().text.append(literal);
        else
            m_pieces.append(Piece{PieceKind::text, literal.toString()});
    }

    void parseNext()
    {
        const QChar c = m_text[m_position];
        switch (c.unicode()) {
        case u'\\':
            return parseBackslash();
        case u'`':
            return parseBackticks();
        case u'*':
        case u'_':
            return parseDelimiterRun(c);
        case u'[':
            return pushBracket(false, 1);
        case u'!':
            if (at(m_position + 1) == u'[') return pushBracket(true, 2);
            break;
        case u']':
            return parseCloseBracket();
        case u'<':
            if (parseAngleBracket()) return;
            break;
        default: {
            qsizetype end = m_position + 1;
            while (end < m_text.size() && !isSpecial(m_text[end]))
                ++end;
            appendLiteral(m_text.sliced(m_position, end - m_position));
            m_position = end;
            return;
        }
        }
        appendLiteral(m_text.sliced(m_position, 1));
        ++m_position;
    }

    void parseBackslash()
    {
        const QChar next = at(m_position + 1);
        if (isAsciiPunctuation(next)) {
            appendLiteral(m_text.sliced(m_position + 1, 1));
            m_position += 2;
        } else if (isLineEnding(next)) {
            // A hard line break: the line ending that follows stays, the backslash goes.
            ++m_position;
        } else {
            appendLiteral(m_text.sliced(m_position, 1));
            ++m_position;
        }
    }

    void parseBackticks()
    {
        qsizetype length = 0;
        while (at(m_position + length) == u'`')
            ++length;
        const qsizetype contentStart = m_position + length;
        if (!m_backticks) m_backticks.emplace(m_text);
        const std::optional<qsizetype> closer = m_backticks->firstRunFrom(contentStart, length);
        if (!closer) {
            appendLiteral(m_text.sliced(m_position, length));
            m_position = contentStart;
            return;
        }
        m_pieces.append(Piece{
            PieceKind::code, codeSpanContent(m_text.sliced(contentStart, *closer - contentStart))});
        m_position = *closer + length;
    }

    // Line endings inside a code span stay line endings; they count as spaces for the rule
    // that strips one space from each end.
    static QString codeSpanContent(QStringView content)
    {
        const auto isSpaceLike = [](QChar c) { return c == u' ' || isLineEnding(c); };
        if (std::all_of(content.begin(), content.end(), isSpaceLike)) return content.toString();
        const qsizetype leading = content.startsWith(u"\r\n") ? 2 : isSpaceLike(content.front());
        const qsizetype trailing = content.endsWith(u"\r\n") ? 2 : isSpaceLike(content.back());
        if (leading > 0 && trailing > 0)
            content = content.sliced(leading, content.size() - leading - trailing);
        return content.toString();
    }

    void parseDelimiterRun(QChar character)
    {
        qsizetype length = 0;
        while (at(m_position + length) == character)
            ++length;
        const char32_t before = codePointBefore(m_position);
        const char32_t after = codePointAt(m_position + length);
        const bool beforeIsSpace = isUnicodeWhitespace(before);
        const bool afterIsSpace = isUnicodeWhitespace(after);
        const bool beforeIsPunctuation = isUnicodePunctuation(before);
        const bool afterIsPunctuation = isUnicodePunctuation(after);
        const bool leftFlanking =
            !afterIsSpace && (!afterIsPunctuation || beforeIsSpace || beforeIsPunctuation);
        const bool rightFlanking =
            !beforeIsSpace && (!beforeIsPunctuation || afterIsSpace || afterIsPunctuation);
        bool canOpen = leftFlanking;
        bool canClose = rightFlanking;
        if (character == u'_') {
            canOpen = leftFlanking && (!rightFlanking || beforeIsPunctuation);
            canClose = rightFlanking && (!leftFlanking || afterIsPunctuation);
        }
        m_pieces.append(Piece{PieceKind::delimiter, m_text.sliced(m_position, length).toString()});
        m_position += length;
        if (!canOpen && !canClose) return;
        const int index = int(m_delimiters.size());
        m_delimiters.push_back(Delimiter{m_pieces.size() - 1, character, int(length), int(length),
                                         canOpen, canClose, m_top, -1});
        if (m_top >= 0) m_delimiters[m_top].next = index;
        m_top = index;
    }

    void removeDelimiter(int index)
    {
        Delimiter &d = m_delimiters[index];
        if (d.previous >= 0) m_delimiters[d.previous].next = d.next;
        if (d.next >= 0)
            m_delimiters[d.next].previous = d.previous;
        else
            m_top = d.previous;
    }

    void pushBracket(bool isImage, qsizetype length)
    {
        m_pieces.append(Piece{PieceKind::bracket, m_text.sliced(m_position, length).toString()});
        m_brackets.push_back(Bracket{m_pieces.size() - 1, m_top, isImage, true});
        m_position += length;
    }

    void parseCloseBracket()
    {
        if (m_brackets.empty()) {
            appendLiteral(u"]");
            ++m_position;
            return;
        }
        const Bracket opener = m_brackets.back();
        const std::optional<qsizetype> linkEnd =
            opener.active ? inlineLinkEnd(m_position + 1) : std::nullopt;
        m_brackets.pop_back();
        if (!linkEnd) {
            appendLiteral(u"]");
            ++m_position;
            return;
        }
        // A link or image: its text stays, its brackets and destination go.
        m_pieces[opener.piece].text.clear();
        processEmphasis(opener.delimiterBottom);
        if (!opener.isImage) {
            // Links cannot contain links.
            for (auto earlier = m_brackets.rbegin(); earlier != m_brackets.rend(); ++earlier) {
                if (earlier->isImage) continue;
                if (!earlier->active) break;
                earlier->active = false;
            }
        }
        m_position = *linkEnd;
    }

    // Spaces and tabs, at most one line ending, spaces and tabs.
    qsizetype skipSpacesAndOneLineEnding(qsizetype position) const
    {
        while (isSpaceOrTab(at(position)))
            ++position;
        if (at(position) == u'\r' && at(position + 1) == u'\n')
            position += 2;
        else if (isLineEnding(at(position)))
            ++position;
        while (isSpaceOrTab(at(position)))
            ++position;
        return position;
    }

    // The end of "(destination "title")" starting at `position`, if it is one.
    std::optional<qsizetype> inlineLinkEnd(qsizetype position) const
    {
        if (at(position) != u'(') return std::nullopt;
        position = skipSpacesAndOneLineEnding(position + 1);
        const std::optional<qsizetype> destinationEnd = linkDestinationEnd(position);
        if (!destinationEnd) return std::nullopt;
        position = *destinationEnd;
        const qsizetype titleStart = skipSpacesAndOneLineEnding(position);
        if (titleStart > position) {
            if (const std::optional<qsizetype> titleEnd = linkTitleEnd(titleStart))
                position = skipSpacesAndOneLineEnding(*titleEnd);
            else
                position = titleStart;
        }
        if (at(position) != u')') return std::nullopt;
        return position + 1;
    }

    std::optional<qsizetype> linkDestinationEnd(qsizetype position) const
    {
        if (at(position) == u'<') {
            for (qsizetype q = position + 1; q < m_text.size(); ++q) {
                const QChar c = m_text[q];
                if (c == u'\\' && isAsciiPunctuation(at(q + 1)))
                    ++q;
                else if (c == u'>')
                    return q + 1;
                else if (c == u'<' || isLineEnding(c))
                    return std::nullopt;
            }
            return std::nullopt;
        }
        int parentheses = 0;
        qsizetype q = position;
        while (q < m_text.size()) {
            const QChar c = m_text[q];
            if (c == u'\\' && isAsciiPunctuation(at(q + 1))) {
                q += 2;
                continue;
            }
            if (c == u'(') {
                if (++parentheses > maximumDestinationParentheses) return std::nullopt;
            } else if (c == u')') {
                if (parentheses == 0) break;
                --parentheses;
            } else if (c.unicode() <= 0x20 || c.unicode() == 0x7f) {
                break;
            }
            ++q;
        }
        if (parentheses != 0) return std::nullopt;
        return q;
    }

    std::optional<qsizetype> linkTitleEnd(qsizetype position) const
    {
        const QChar open = at(position);
        QChar close;
        if (open == u'"' || open == u'\'')
            close = open;
        else if (open == u'(')
            close = u')';
        else
            return std::nullopt;
        bool lineIsBlank = false;
        for (qsizetype q = position + 1; q < m_text.size(); ++q) {
            const QChar c = m_text[q];
            if (c == u'\\' && isAsciiPunctuation(at(q + 1))) {
                ++q;
                lineIsBlank = false;
                continue;
            }
            if (c == close) return q + 1;
            if (open == u'(' && c == u'(') return std::nullopt;
            if (isLineEnding(c)) {
                // A title may span lines but not hold a blank line.
                if (lineIsBlank && !(c == u'\n' && m_text[q - 1] == u'\r')) return std::nullopt;
                lineIsBlank = true;
            } else if (!isSpaceOrTab(c)) {
                lineIsBlank = false;
            }
        }
        return std::nullopt;
    }

    bool parseAngleBracket()
    {
        if (!m_angleBrackets) m_angleBrackets.emplace(m_text);
        const std::optional<AngleBracketScanner::Match> match = m_angleBrackets->matchAt(m_position);
        if (!match) return false;
        // Raw HTML is shown as the characters it is made of, never interpreted.
        appendLiteral(m_text.sliced(match->shownStart, match->shownEnd - match->shownStart));
        m_position = match->end;
        return true;
    }

    // CommonMark's "process emphasis" over the delimiters above `stackBottom`.
    void processEmphasis(int stackBottom)
    {
        // Lowest opener worth looking at, by closing character, run length modulo 3 and
        // whether the closer can also open.
        int openersBottom[2][3][2];
        for (auto &byCharacter : openersBottom)
            for (auto &byLength : byCharacter)
                byLength[0] = byLength[1] = stackBottom;

        // The lowest delimiter above the bottom is the first candidate closer.
        int closer = -1;
        for (int d = m_top; d >= 0 && d != stackBottom; d = m_delimiters[d].previous)
            closer = d;

        while (closer >= 0) {
            Delimiter &c = m_delimiters[closer];
            if (!c.canClose) {
                closer = c.next;
                continue;
            }
            int &bottom = openersBottom[c.character == u'_'][c.length % 3][c.canOpen];
            int opener = c.previous;
            bool found = false;
            while (opener >= 0 && opener != stackBottom && opener != bottom) {
                const Delimiter &o = m_delimiters[opener];
                if (o.canOpen && o.character == c.character) {
                    const bool ruleOfThree = (c.canOpen || o.canClose) && c.length % 3 != 0 &&
                                             (o.length + c.length) % 3 == 0;
                    if (!ruleOfThree) {
                        found = true;
                        break;
                    }
                }
                opener = o.previous;
            }
            if (!found) {
                bottom = c.previous;
                const int next = c.next;
                if (!c.canOpen) removeDelimiter(closer);
                closer = next;
                continue;
            }
            Delimiter &o = m_delimiters[opener];
            const int used = (c.remaining >= 2 && o.remaining >= 2) ? 2 : 1;
            o.remaining -= used;
            c.remaining -= used;
            m_spans.push_back(EmphasisSpan{o.piece, c.piece, used == 2});
            // Delimiters between opener and closer can no longer match anything.
            o.next = closer;
            c.previous = opener;
            if (o.remaining == 0) removeDelimiter(opener);
            if (c.remaining == 0) {
                const int next = c.next;
                removeDelimiter(closer);
                closer = next;
            }
        }
        while (m_top >= 0 && m_top != stackBottom)
            removeDelimiter(m_top);
    }

    QList<StyledRun> styledRuns()
    {
        for (const Delimiter &d : m_delimiters)
            m_pieces[d.piece].text = QString(d.remaining, d.character);

        std::vector<int> emphasisDepth(m_pieces.size() + 1, 0);
        std::vector<int> strongDepth(m_pieces.size() + 1, 0);
        for (const EmphasisSpan &span : m_spans) {
            std::vector<int> &depth = span.isStrong ? strongDepth : emphasisDepth;
            ++depth[span.openerPiece + 1];
            --depth[span.closerPiece];
        }
        QList<StyledRun> runs;
        int emphasis = 0;
        int strong = 0;
        for (qsizetype i = 0; i < m_pieces.size(); ++i) {
            emphasis += emphasisDepth[i];
            strong += strongDepth[i];
            const Piece &piece = m_pieces[i];
            if (piece.text.isEmpty()) continue;
            const InlineStyle style = piece.kind == PieceKind::code ? InlineStyle::code
                                      : strong > 0                  ? InlineStyle::strong
                                      : emphasis > 0                ? InlineStyle::emphasis
                                                                    : InlineStyle::plain;
            if (!runs.isEmpty() && runs.back().style == style)
                runs.back().text.append(piece.text);
            else
                runs.append(StyledRun{piece.text, style});
        }
        return runs;
    }

    QStringView m_text;
    qsizetype m_position = 0;
    QList<Piece> m_pieces;
    std::vector<Delimiter> m_delimiters;
    int m_top = -1;
    std::vector<Bracket> m_brackets;
    std::vector<EmphasisSpan> m_spans;
    std::optional<BacktickRuns> m_backticks; // found at the first backtick
    std::optional<AngleBracketScanner> m_angleBrackets; // made at the first "<"
};

} // namespace

QList<StyledRun> styleTextRun(const QString &text)
{
    if (text.isEmpty()) return {};
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isSpecial(c) || c.isNull(); }))
        return {StyledRun{text, InlineStyle::plain}};
    if (!text.contains(QChar(0))) return InlineParser(text).parse();
    // U+0000 is replaced, as CommonMark requires.
    QString source = text;
    source.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return InlineParser(source).parse();
}
