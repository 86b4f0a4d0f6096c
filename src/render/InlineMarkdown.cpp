#include "InlineMarkdown.h"

#include "AngleBracketScanner.h"
#include "MarkupWriter.h"
#include "NextOccurrence.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int maximumDestinationParentheses = 32;

constexpr bool isAsciiPunctuation(QChar c)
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

// What the flanking rules ask of the character on each side of a delimiter run.
struct FlankingClass {
    bool isSpace;
    bool isPunctuation; // or a symbol
};

Q_NEVER_INLINE FlankingClass nonAsciiFlankingClass(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
        return {true, false};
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
        return {false, true};
    default:
        return {false, false};
    }
}

// The flanking classes of the ASCII characters, looked up: bit 0 whitespace, bit 1 punctuation.
constexpr std::array<std::uint8_t, 128> asciiFlankingClasses = [] {
    std::array<std::uint8_t, 128> classes{};
    for (char16_t c : {u' ', u'\t', u'\n', u'\f', u'\r'})
        classes[c] = 1;
    for (char16_t c = 0; c < 128; ++c) {
        if (isAsciiPunctuation(QChar(c))) classes[c] = 2;
    }
    return classes;
}();

Q_ALWAYS_INLINE FlankingClass flankingClassOf(char32_t c)
{
    if (c >= 0x80) return nonAsciiFlankingClass(c);
    const std::uint8_t classes = asciiFlankingClasses[c];
    return {(classes & 1) != 0, (classes & 2) != 0};
}

// The characters that end a run of literal text: those that may start something, less any
// that can no longer start anything in the rest of the text. All lie from "!" to "`".
class TextStops {
public:
    constexpr TextStops()
    {
        for (char16_t c : {u'\\', u'`', u'*', u'_', u'[', u']', u'!', u'<'})
            add(c);
    }

    constexpr bool contains(char16_t c) const
    {
        const unsigned offset = unsigned(c) - first;
        return offset < 64 && ((m_bits >> offset) & 1) != 0;
    }
    constexpr void add(char16_t c) { m_bits |= std::uint64_t(1) << (c - first); }
    constexpr void remove(char16_t c) { m_bits &= ~(std::uint64_t(1) << (c - first)); }

private:
    static constexpr char16_t first = u'!';
    std::uint64_t m_bits = 0;
};

constexpr TextStops specialCharacters;

// A range of the text that does not show as it stands, with the part of it that does show:
// the content of a code span, an autolink's address, or nothing; or a run of backslash escapes,
// whose escaped characters show. The rest of the text shows as it stands, styled by the
// emphasis around it. Marks are kept in text order and never overlap.
struct Mark {
    qsizetype start;
    qsizetype end;
    qsizetype shownStart;
    qsizetype shownEnd;
    bool isCode; // what shows
    bool isEscapes;
};

// An entry of the delimiter stack: a run of "*" or "_" that may open or close emphasis.
// Entries are linked so that removing any of them is constant time.
struct Delimiter {
    qsizetype start;
    QChar character;
    int remaining;
    int length; // of the whole run, for the rule of three
    bool canOpen;
    bool canClose;
    int previous;
    int next;
};

struct Bracket {
    qsizetype position;
    int length;
    int delimiterBottom;
    bool isImage;
    bool active;
};

struct EmphasisSpan {
    qsizetype start; // the end of the opening run
    qsizetype end;   // the start of the closing run
    bool isStrong;
};

// Where the emphasis or strong emphasis around the text deepens or lessens.
struct EmphasisEdge {
    qsizetype position;
    int emphasis;
    int strong;
    friend bool operator<(const EmphasisEdge &a, const EmphasisEdge &b)
    {
        return a.position < b.position;
    }
};

// Where the runs of backticks are, by length, so that finding the closing run of a code span
// is a lookup instead of a scan. The starts are bucketed by length in one counting pass.
struct BacktickRunTable {
    std::vector<std::pair<qsizetype, qsizetype>> runs; // (start, length) in order
    std::vector<qsizetype> starts;                     // by length, then by position
    // Into starts, by length: the first start not yet passed, and one past the longest.
    std::vector<qsizetype> nextOfLength;
    // Into starts, by length: one past the length's last start; while bucketing, where its
    // next start goes.
    std::vector<qsizetype> endOfLength;
};

class BacktickRuns {
public:
    void find(QStringView text, BacktickRunTable &table)
    {
        table.runs.clear();
        qsizetype longest = 0;
        for (qsizetype i = 0; i < text.size();) {
            if (text[i] != u'`') {
                ++i;
                continue;
            }
            const qsizetype start = i;
            while (i < text.size() && text[i] == u'`')
                ++i;
            const std::pair<qsizetype, qsizetype> run(start, i - start);
            table.runs.push_back(run); // by reference: the copy that does not grow inlines
            longest = std::max(longest, i - start);
        }
        table.nextOfLength.assign(longest + 2, 0);
        for (const auto &[start, length] : table.runs)
            ++table.nextOfLength[length + 1];
        for (qsizetype length = 1; length < longest + 2; ++length)
            table.nextOfLength[length] += table.nextOfLength[length - 1];
        table.endOfLength = table.nextOfLength;
        table.starts.resize(table.runs.size());
        for (const auto &[start, length] : table.runs)
            table.starts[table.endOfLength[length]++] = start;
        m_table = &table;
    }

    bool isFound() const { return m_table != nullptr; }

    // The positions asked for never decrease, so each length's cursor only moves forward.
    std::optional<qsizetype> firstRunFrom(qsizetype position, qsizetype length)
    {
        if (length + 1 >= qsizetype(m_table->nextOfLength.size())) return std::nullopt;
        qsizetype &next = m_table->nextOfLength[length];
        const qsizetype end = m_table->endOfLength[length];
        while (next < end && m_table->starts[next] < position)
            ++next;
        if (next == end) return std::nullopt;
        return m_table->starts[next];
    }

private:
    BacktickRunTable *m_table = nullptr;
};

// Where the unescaped parentheses of a text are and how deeply each leaves them nested, so
// that a bare link destination is found by lookups instead of a scan that would re-read up to
// 32 levels of parentheses from every link start.
struct ParenthesisTable {
    std::vector<qsizetype> positions;    // in order
    std::vector<int> depthAfter;         // counted from the start of the text, may go below 0
    std::vector<qsizetype> byDepth;      // indexes into positions, by depthAfter, then by position
    std::vector<qsizetype> firstOfDepth; // into byDepth, by depthAfter - lowestDepth, and one more
    std::vector<qsizetype> filled;       // where each depth's next index goes, while bucketing
    int lowestDepth = 0;
};

class Parentheses {
public:
    void find(QStringView text, ParenthesisTable &table)
    {
        table.positions.clear();
        table.depthAfter.clear();
        int depth = 0;
        int lowest = 0;
        int highest = 0;
        for (qsizetype q = 0; q < text.size(); ++q) {
            const QChar c = text[q];
            if (c == u'\\' && q + 1 < text.size() && isAsciiPunctuation(text[q + 1])) {
                ++q;
                continue;
            }
            if (c != u'(' && c != u')') continue;
            depth += c == u'(' ? 1 : -1;
            lowest = std::min(lowest, depth);
            highest = std::max(highest, depth);
            table.positions.push_back(q);
            table.depthAfter.push_back(depth);
        }
        table.lowestDepth = lowest;
        table.firstOfDepth.assign(std::size_t(highest - lowest) + 2, 0);
        for (int d : table.depthAfter)
            ++table.firstOfDepth[std::size_t(d - lowest) + 1];
        for (std::size_t d = 1; d < table.firstOfDepth.size(); ++d)
            table.firstOfDepth[d] += table.firstOfDepth[d - 1];
        table.filled = table.firstOfDepth;
        table.byDepth.resize(table.positions.size());
        for (std::size_t i = 0; i < table.positions.size(); ++i)
            table.byDepth[table.filled[std::size_t(table.depthAfter[i] - lowest)]++] = qsizetype(i);
        m_table = &table;
    }

    bool isFound() const { return m_table != nullptr; }

    // The index of the first parenthesis at or after `position`, found from `cursor` on: the
    // positions asked for through one cursor never decrease, so it only moves forward.
    qsizetype firstFrom(qsizetype position, qsizetype &cursor) const
    {
        const std::vector<qsizetype> &positions = m_table->positions;
        while (cursor < qsizetype(positions.size()) && positions[std::size_t(cursor)] < position)
            ++cursor;
        return cursor;
    }

    // The nesting before the parenthesis of index `index`.
    int depthBefore(qsizetype index) const
    {
        return index == 0 ? 0 : m_table->depthAfter[std::size_t(index - 1)];
    }

    // The position of the first parenthesis from index `index` on that leaves the nesting at
    // `depth`, or -1.
    qsizetype firstReaching(int depth, qsizetype index) const
    {
        const qsizetype bucket = qsizetype(depth) - m_table->lowestDepth;
        if (bucket < 0 || bucket + 1 >= qsizetype(m_table->firstOfDepth.size())) return -1;
        const auto begin = m_table->byDepth.begin() + m_table->firstOfDepth[std::size_t(bucket)];
        const auto end = m_table->byDepth.begin() + m_table->firstOfDepth[std::size_t(bucket) + 1];
        const auto next = std::lower_bound(begin, end, index);
        return next == end ? -1 : m_table->positions[std::size_t(*next)];
    }

private:
    const ParenthesisTable *m_table = nullptr;
};

} // namespace

struct InlineStyler::Buffers {
    QString replaced; // the text with U+0000 replaced, when it has one
    std::vector<Mark> marks;
    std::vector<Mark> linkOpeners; // in the order the links close, so inner ones first
    std::vector<Delimiter> delimiters;
    std::vector<Bracket> brackets;
    std::vector<EmphasisSpan> emphasisSpans;
    std::vector<EmphasisEdge> emphasisEdges;
    BacktickRunTable backtickRuns;
    ParenthesisTable parentheses;
    std::vector<StyledSpan> spans;
    QStringView source;
};

namespace {

class InlineParser {
public:
    InlineParser(QStringView text, InlineStyler::Buffers &buffers)
        : m_text(text), m_marks(buffers.marks), m_linkOpeners(buffers.linkOpeners),
          m_delimiters(buffers.delimiters), m_brackets(buffers.brackets),
          m_spans(buffers.emphasisSpans), m_buffers(buffers)
    {
        m_marks.clear();
        m_linkOpeners.clear();
        m_delimiters.clear();
        m_brackets.clear();
        m_spans.clear();
        m_stops.remove(u']');
    }

    void parse()
    {
        while (m_position < m_text.size())
            parseNext();
        processEmphasis(-1);
    }

    // Room for the markup of the text parsed: the text, and the tags of each code span and
    // each emphasis span. Escapes and code within emphasis may need more.
    qsizetype markupRoom(const StyleTags &tags) const
    {
        const qsizetype emphasisTag =
            std::max(tags.strong.size(), tags.emphasis.size()) + tags.closing.size();
        return m_text.size() + m_codeMarks * (tags.code.size() + tags.closing.size()) +
               qsizetype(m_spans.size()) * emphasisTag;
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

    // Leaves out [start, end) but for [shownStart, shownEnd).
    // Flattened: the vector's append is not inlined otherwise, and marks come every few
    // characters.
    __attribute__((flatten)) void mark(qsizetype start, qsizetype end, qsizetype shownStart,
                                       qsizetype shownEnd, bool isCode = false)
    {
        const Mark mark{start, end, shownStart, shownEnd, isCode, false};
        m_marks.push_back(mark);
        m_codeMarks += isCode;
    }

    void leaveOut(qsizetype start, qsizetype end) { mark(start, end, end, end); }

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
        default:
            break;
        }
        appendTextFrom(m_position + 1);
    }

    // The text from m_position to the first special character at or after `from` shows as
    // it stands.
    void appendTextFrom(qsizetype from)
    {
        qsizetype end = from;
        while (end < m_text.size() && !m_stops.contains(m_text[end].unicode()))
            ++end;
        m_position = end;
    }

    void parseBackslash()
    {
        const QChar next = at(m_position + 1);
        if (isAsciiPunctuation(next)) {
            // Escapes in a row make one mark.
            qsizetype end = m_position + 2;
            while (at(end) == u'\\' && isAsciiPunctuation(at(end + 1)))
                end += 2;
            const Mark escapes{m_position, end, m_position, end, false, true};
            m_marks.push_back(escapes);
            m_position = end;
        } else if (isLineEnding(next)) {
            // A hard line break: the line ending that follows stays, the backslash goes.
            leaveOut(m_position, m_position + 1);
            ++m_position;
        } else {
            appendTextFrom(m_position + 1);
        }
    }

    void parseBackticks()
    {
        qsizetype length = 0;
        while (at(m_position + length) == u'`')
            ++length;
        const qsizetype contentStart = m_position + length;
        if (!m_backticks.isFound()) m_backticks.find(m_text, m_buffers.backtickRuns);
        const std::optional<qsizetype> closer = m_backticks.firstRunFrom(contentStart, length);
        if (!closer) return appendTextFrom(contentStart);
        const QStringView content =
            codeSpanContent(m_text.sliced(contentStart, *closer - contentStart));
        const qsizetype shownStart = content.data() - m_text.data();
        const qsizetype shownEnd = shownStart + content.size();
        mark(m_position, *closer + length, shownStart, shownEnd, true);
        m_position = *closer + length;
    }

    // Line endings inside a code span stay line endings; they count as spaces for the rule
    // that strips one space from each end.
    static QStringView codeSpanContent(QStringView content)
    {
        const auto isSpaceLike = [](QChar c) { return c == u' ' || isLineEnding(c); };
        if (std::all_of(content.begin(), content.end(), isSpaceLike)) return content;
        const qsizetype size = content.size();
        const qsizetype leading =
            size >= 2 && content[0] == u'\r' && content[1] == u'\n' ? 2 : isSpaceLike(content[0]);
        const qsizetype trailing = size >= 2 && content[size - 2] == u'\r' && content[size - 1] == u'\n'
                                       ? 2
                                       : isSpaceLike(content[size - 1]);
        if (leading > 0 && trailing > 0)
            content = content.sliced(leading, content.size() - leading - trailing);
        return content;
    }

    // The end of the last run of `character` that could close emphasis: one that something
    // other than an ASCII space or line ending comes before.
    qsizetype lastPossibleCloser(QChar character) const
    {
        for (qsizetype i = m_text.size() - 1; i >= 0; --i) {
            if (m_text[i] != character) continue;
            const qsizetype end = i;
            while (i > 0 && m_text[i - 1] == character)
                --i;
            const char16_t before = i > 0 ? m_text[i - 1].unicode() : u' ';
            if (before >= 0x80 || (asciiFlankingClasses[before] & 1) == 0) return end;
        }
        return -1;
    }

    void parseDelimiterRun(QChar character)
    {
        qsizetype length = 0;
        while (at(m_position + length) == character)
            ++length;
        // No run after the last that could close can be closed, nor close anything: text.
        qsizetype &lastCloser = character == u'*' ? m_lastStarCloser : m_lastUnderscoreCloser;
        if (lastCloser == unknown) lastCloser = lastPossibleCloser(character);
        if (m_position > lastCloser) {
            m_stops.remove(character.unicode());
            return appendTextFrom(m_position + length);
        }
        const char32_t before = codePointBefore(m_position);
        const char32_t after = codePointAt(m_position + length);
        const auto [beforeIsSpace, beforeIsPunctuation] = flankingClassOf(before);
        const auto [afterIsSpace, afterIsPunctuation] = flankingClassOf(after);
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
        if (!canOpen && !canClose) return appendTextFrom(m_position + length);
        const int index = int(m_delimiters.size());
        const Delimiter delimiter{m_position, character, int(length), int(length),
                                  canOpen,    canClose,  m_top,       -1};
        m_delimiters.push_back(delimiter);
        m_position += length;
        if (m_top >= 0) m_delimiters[m_top].next = index;
        m_top = index;
        m_closers += canClose;
    }

    void removeDelimiter(int index)
    {
        Delimiter &d = m_delimiters[index];
        m_closers -= d.canClose;
        if (d.previous >= 0) m_delimiters[d.previous].next = d.next;
        if (d.next >= 0)
            m_delimiters[d.next].previous = d.previous;
        else
            m_top = d.previous;
    }

    void pushBracket(bool isImage, qsizetype length)
    {
        // An opener that no "]" and no ")" follow can never make a link: it is text. Which
        // brackets are open no longer matters after that.
        if (m_closeBrackets.last() < m_position || m_closeParentheses.last() < m_position) {
            m_stops.remove(u'[');
            m_stops.remove(u'!'); // it matters only before a "["
            return appendTextFrom(m_position + length);
        }
        m_stops.add(u']');
        const Bracket bracket{m_position, int(length), m_top, isImage, true};
        m_brackets.push_back(bracket);
        m_position += length;
    }

    void parseCloseBracket()
    {
        if (m_brackets.empty()) {
            appendTextFrom(m_position + 1);
            return;
        }
        const Bracket opener = m_brackets.back();
        const std::optional<qsizetype> linkEnd =
            opener.active ? inlineLinkEnd(m_position + 1) : std::nullopt;
        m_brackets.pop_back();
        if (m_brackets.empty()) m_stops.remove(u']');
        if (!linkEnd) {
            appendTextFrom(m_position + 1);
            return;
        }
        // A link or image: its text stays, its brackets and destination go.
        const qsizetype openerEnd = opener.position + opener.length;
        const Mark openerMark{opener.position, openerEnd, openerEnd, openerEnd, false, false};
        m_linkOpeners.push_back(openerMark);
        processEmphasis(opener.delimiterBottom);
        if (!opener.isImage) {
            // Links cannot contain links.
            for (auto earlier = m_brackets.rbegin(); earlier != m_brackets.rend(); ++earlier) {
                if (earlier->isImage) continue;
                if (!earlier->active) break;
                earlier->active = false;
            }
        }
        leaveOut(m_position, *linkEnd);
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
    std::optional<qsizetype> inlineLinkEnd(qsizetype position)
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

    std::optional<qsizetype> linkDestinationEnd(qsizetype position)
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
        // Up to a space or control character, an unmatched ")" or the end; more than 32
        // parentheses open at once make no destination. `position` never follows a backslash,
        // so the escapes from here on pair as they do from the start of the text.
        if (!m_parentheses.isFound()) m_parentheses.find(m_text, m_buffers.parentheses);
        const qsizetype end = destinationStopFrom(position);
        const qsizetype first = m_parentheses.firstFrom(position, m_destinationStartCursor);
        const int depth = m_parentheses.depthBefore(first);
        const qsizetype unmatched = m_parentheses.firstReaching(depth - 1, first);
        const qsizetype tooDeep =
            m_parentheses.firstReaching(depth + maximumDestinationParentheses + 1, first);
        if (tooDeep >= 0 && tooDeep < end && (unmatched < 0 || tooDeep < unmatched))
            return std::nullopt;
        if (unmatched >= 0 && unmatched < end) return unmatched;
        if (m_parentheses.depthBefore(m_parentheses.firstFrom(end, m_destinationStopCursor)) !=
            depth)
            return std::nullopt;
        return end;
    }

    // The first space, control character or end of the text at or after `position`. The link
    // starts come in order, so the one found last answers every start before it.
    qsizetype destinationStopFrom(qsizetype position)
    {
        if (position >= m_destinationStopFrom && position <= m_destinationStop)
            return m_destinationStop;
        qsizetype q = position;
        while (q < m_text.size() && m_text[q].unicode() > 0x20 && m_text[q].unicode() != 0x7f)
            ++q;
        m_destinationStopFrom = position;
        m_destinationStop = q;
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
        const std::optional<AngleBracketScanner::Match> match =
            m_angleBrackets->matchAt(m_position);
        if (!match) {
            if (m_angleBrackets->isExhaustedFrom(m_position)) m_stops.remove(u'<');
            return false;
        }
        // Raw HTML is shown as the characters it is made of, never interpreted.
        if (match->shownStart > m_position || match->shownEnd < match->end)
            mark(m_position, match->end, match->shownStart, match->shownEnd);
        m_position = match->end;
        return true;
    }

    // CommonMark's "process emphasis" over the delimiters above `stackBottom`.
    void processEmphasis(int stackBottom)
    {
        if (m_closers == 0) {
            // Nothing can close, so every delimiter above the bottom stays text.
            m_top = stackBottom;
            if (stackBottom >= 0) m_delimiters[stackBottom].next = -1;
            return;
        }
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
            m_spans.push_back(EmphasisSpan{o.start + o.length, c.start, used == 2});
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

public:
    // The text shown, in spans of one style: all of it but the marks left out and the
    // characters of each delimiter run that emphasis used. `show(style, start, end)` takes
    // each span in order.
    template <typename Show> void showRuns(Show &&show)
    {
        std::vector<EmphasisEdge> &edges = m_buffers.emphasisEdges;
        edges.clear();
        for (const EmphasisSpan &span : m_spans) {
            const int emphasis = span.isStrong ? 0 : 1;
            edges.push_back(EmphasisEdge{span.start, emphasis, 1 - emphasis});
            edges.push_back(EmphasisEdge{span.end, -emphasis, emphasis - 1});
        }
        std::sort(edges.begin(), edges.end());

        if (!m_linkOpeners.empty()) {
            const auto byStart = [](const Mark &a, const Mark &b) { return a.start < b.start; };
            std::sort(m_linkOpeners.begin(), m_linkOpeners.end(), byStart);
            const auto middle = std::ptrdiff_t(m_marks.size());
            m_marks.insert(m_marks.end(), m_linkOpeners.begin(), m_linkOpeners.end());
            std::inplace_merge(m_marks.begin(), m_marks.begin() + middle, m_marks.end(), byStart);
        }

        int emphasis = 0;
        int strong = 0;
        auto edge = edges.cbegin();
        auto mark = m_marks.cbegin();
        // A run's unused characters are all alike, so which of them shows is moot: the first.
        auto used = m_delimiters.cbegin();
        const auto usedStart = [](const Delimiter &d) { return d.start + d.remaining; };
        for (qsizetype position = 0; position < m_text.size();) {
            for (; edge != edges.cend() && edge->position <= position; ++edge) {
                emphasis += edge->emphasis;
                strong += edge->strong;
            }
            while (used != m_delimiters.cend() && used->remaining == used->length)
                ++used;
            qsizetype end = mark == m_marks.cend() ? m_text.size() : mark->start;
            if (used != m_delimiters.cend()) end = std::min(end, usedStart(*used));
            if (edge != edges.cend()) end = std::min(end, edge->position);
            const InlineStyle style = strong > 0     ? InlineStyle::strong
                                      : emphasis > 0 ? InlineStyle::emphasis
                                                     : InlineStyle::plain;
            if (end > position) {
                show(style, position, end);
                position = end;
            } else if (used != m_delimiters.cend() && usedStart(*used) == position) {
                position = used->start + used->length;
                ++used;
            } else {
                if (mark->isEscapes) {
                    for (qsizetype escaped = mark->start + 1; escaped < mark->end; escaped += 2)
                        show(style, escaped, escaped + 1);
                } else if (mark->shownEnd > mark->shownStart) {
                    show(mark->isCode ? InlineStyle::code : style, mark->shownStart,
                         mark->shownEnd);
                }
                position = mark->end;
                ++mark;
            }
        }
    }

private:
    QStringView m_text;
    qsizetype m_position = 0;
    std::vector<Mark> &m_marks;
    std::vector<Mark> &m_linkOpeners;
    std::vector<Delimiter> &m_delimiters;
    int m_top = -1;
    int m_closers = 0; // delimiters on the stack that can close
    qsizetype m_codeMarks = 0;
    std::vector<Bracket> &m_brackets;
    std::vector<EmphasisSpan> &m_spans;
    InlineStyler::Buffers &m_buffers;
    TextStops m_stops;        // no "]" until a "[" is open
    BacktickRuns m_backticks; // found at the first backtick
    static constexpr qsizetype unknown = -2;
    CharacterPositions m_closeBrackets{m_text, u']'};
    CharacterPositions m_closeParentheses{m_text, u')'};
    qsizetype m_lastStarCloser = unknown;   // found at the first run of each
    qsizetype m_lastUnderscoreCloser = unknown;
    Parentheses m_parentheses;              // found at the first bare destination
    qsizetype m_destinationStartCursor = 0; // into the parentheses, for the starts and the stops
    qsizetype m_destinationStopCursor = 0;
    qsizetype m_destinationStopFrom = -1;
    qsizetype m_destinationStop = -1;
    std::optional<AngleBracketScanner> m_angleBrackets; // made at the first "<"
};

} // namespace

InlineStyler::InlineStyler() : m_buffers(std::make_unique<Buffers>()) {}

InlineStyler::~InlineStyler() = default;

namespace {

// Whether the text holds nothing inline Markdown could act on.
bool isPlainText(const QString &text)
{
    return std::none_of(text.begin(), text.end(), [](QChar c) {
        return specialCharacters.contains(c.unicode()) || c.isNull();
    });
}

} // namespace

QStringView InlineStyler::prepare(const QString &text)
{
    Buffers &buffers = *m_buffers;
    buffers.source = text;
    if (text.contains(QChar(0))) {
        // U+0000 is replaced, as CommonMark requires.
        buffers.replaced = text;
        buffers.replaced.replace(QChar(0), QChar(QChar::ReplacementCharacter));
        buffers.source = buffers.replaced;
    }
    return buffers.source;
}

const std::vector<StyledSpan> &InlineStyler::style(const QString &text)
{
    std::vector<StyledSpan> &spans = m_buffers->spans;
    spans.clear();
    m_buffers->source = text;
    if (text.isEmpty()) return spans;
    if (isPlainText(text)) {
        spans.push_back(StyledSpan{InlineStyle::plain, 0, text.size()});
        return spans;
    }
    InlineParser parser(prepare(text), *m_buffers);
    parser.parse();
    parser.showRuns([&spans](InlineStyle style, qsizetype start, qsizetype end) {
        if (!spans.empty() && spans.back().style == style &&
            spans.back().start + spans.back().length == start) {
            spans.back().length += end - start;
        } else {
            const StyledSpan span{style, start, end - start};
            spans.push_back(span);
        }
    });
    return spans;
}

void InlineStyler::writeMarkup(const QString &text, const StyleTags &tags, MarkupWriter &writer)
{
    if (isPlainText(text)) {
        m_buffers->source = text;
        writer.appendEscaped(text);
        return;
    }
    const QStringView source = prepare(text);
    InlineParser parser(source, *m_buffers);
    parser.parse();
    writer.reserve(parser.markupRoom(tags));
    InlineStyle current = InlineStyle::plain;
    parser.showRuns([&](InlineStyle style, qsizetype start, qsizetype end)
                        __attribute__((always_inline)) {
                            if (style != current) {
                                if (current != InlineStyle::plain) writer.append(tags.closing);
                                if (style != InlineStyle::plain) writer.append(tags.opening(style));
                                current = style;
                            }
                            writer.appendEscaped(source.sliced(start, end - start));
                        });
    if (current != InlineStyle::plain) writer.append(tags.closing);
}

QStringView InlineStyler::source() const
{
    return m_buffers->source;
}

QList<StyledRun> styleTextRun(const QString &text)
{
    InlineStyler styler;
    const std::vector<StyledSpan> &spans = styler.style(text);
    if (spans.size() == 1 && spans.front().length == text.size() &&
        styler.source().data() == text.constData())
        return {StyledRun{text, spans.front().style}}; // shares the text
    QList<StyledRun> runs;
    for (const StyledSpan &span : spans) {
        const QStringView part = styler.source().sliced(span.start, span.length);
        if (!runs.isEmpty() && runs.back().style == span.style)
            runs.back().text.append(part);
        else
            runs.append(StyledRun{part.toString(), span.style});
    }
    return runs;
}
