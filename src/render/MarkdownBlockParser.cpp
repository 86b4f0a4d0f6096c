/*
 * Parses the Markdown of an answer into a flat list of blocks, in the order of the text.
 * parseMarkdownBlocks cuts the text at fence markers; pieces inside fences become code or
 * diagrams, and the others go to splitDisplayMath, which takes out display formulas and passes
 * what lies between them to parseBlockLines. The line parser tries each kind of block in turn and
 * gathers what is left into paragraphs. Nearly everything works on views into the caller's string,
 * which must outlive the parse; text is copied when a block is made.
 */
#include "MarkdownBlockParser.h"

#include "TextCharacters.h"

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace TextCharacters;

namespace MarkdownParsing {

namespace {

constexpr QStringView fenceMarker = u"```";

// QStringView::indexOf for the marker, by way of the much faster search for one character.
qsizetype indexOfFenceMarker(QStringView text, qsizetype from)
{
    for (qsizetype at = text.indexOf(u'`', from); at >= 0; at = text.indexOf(u'`', at + 1)) {
        // In a run of four backticks the first three match, and the fourth begins the piece that
        // follows.
        if (text.sliced(at).startsWith(fenceMarker)) return at;
    }
    return -1;
}

// `body` is what lies between two fence markers. Its first line, unless blank, names the language:
// "cpp\nint x;" gives the language "cpp" and the content "int x;". With a blank first line the
// language stays "code".
MarkdownBlock fencedBlock(QStringView body)
{
    QString lang = u"code"_s;
    const qsizetype firstBreak = body.indexOf(u'\n');
    const QStringView firstLine = firstBreak < 0 ? body : body.first(firstBreak);
    const QStringView language = trimmedWithLineBreaks(firstLine);
    if (!language.isEmpty()) {
        lang = language.toString();
        // Without a line break the whole body was the language line, so "abc" gives the language
        // "abc" and no content.
        body = firstBreak < 0 ? QStringView() : body.sliced(firstBreak + 1);
    }
    const QString content = trimmedOfLineBreaks(body).toString();

    // Lower case serves the comparison only; the block keeps the language as written.
    const QString lowerLang = lang.toLower();
    bool isDiagram = diagramLanguages().contains(lowerLang);
    // A "text" fence says nothing about its content, so box-drawing characters in it decide.
    if (!isDiagram && lowerLang == u"text") {
        for (const QString &marker : boxDrawingMarkers())
            isDiagram = isDiagram || content.contains(marker);
    }
    if (isDiagram) return MarkdownBlocks::Diagram{lang, content};
    return MarkdownBlocks::Code{lang, content};
}

// Offsets into the segment, each end exclusive. `start` and `end` take in the delimiters, the
// content offsets do not: "$$x$$" at 0 gives 0, 2, 3 and 5.
struct DisplayMathSpan {
    qsizetype start;
    qsizetype contentStart;
    qsizetype contentEnd;
    qsizetype end;
};

// "\\begin{" or "\\end{", a matrix name and "}" at `at`: the length of that, or 0.
qsizetype matrixCommandLength(QStringView text, qsizetype at, QStringView command)
{
    if (!text.sliced(at).startsWith(command)) return 0;
    const QStringView rest = text.sliced(at + command.size());
    for (QStringView name : {u"bmatrix", u"pmatrix", u"vmatrix", u"matrix"}) {
        // The brace must follow the name directly, so "\begin{matrix*}" does not count.
        // "\begin{matrix}" gives 7 + 6 + 1 = 14.
        if (rest.startsWith(name) && rest.sliced(name.size()).startsWith(u'}'))
            return command.size() + name.size() + 1;
    }
    return 0;
}

constexpr QStringView beginCommand = u"\\begin{";
constexpr QStringView endCommand = u"\\end{";

// Finds the spans of "\\\[([\s\S]*?)\\\]|\$\$([\s\S]*?)\$\$|\$([^$\n]*B[\s\S]*?E[^$\n]*)\$" left to
// right, as a scan with that expression would, where B and E are a matrix's "\begin{...}" and
// "\end{...}". Every closer is searched for once per segment, so any segment costs time linear
// in its length.
class DisplayMathScanner {
public:
    // For invalid UTF-16 the position starts at the end, so next() finds nothing and the segment
    // goes whole to the line parser.
    explicit DisplayMathScanner(QStringView segment)
        : m_text(segment),
          m_position(!hasSurrogates(segment) || segment.isValidUtf16() ? 0 : segment.size())
    {
        // The expression's engine refuses invalid UTF-16 outright, and so it stays.
    }

    // Each call resumes behind the span returned last, so spans come in order and never overlap.
    // Once the text is used up, further calls return nothing.
    std::optional<DisplayMathSpan> next()
    {
        while (m_position < m_text.size()) {
            const qsizetype p = nextOpening(m_position);
            if (p < 0) break;
            if (std::optional<DisplayMathSpan> span = spanAt(p)) {
                m_position = span->end;
                return span;
            }
            // One step, not two, because the second "$" of an unclosed "$$" may itself open a
            // matrix span, as in "$$\begin{matrix}a\end{matrix}$".
            m_position = p + 1;
        }
        m_position = m_text.size();
        return std::nullopt;
    }

private:
    qsizetype nextOpening(qsizetype from) const
    {
        for (qsizetype q = from; q < m_text.size(); ++q) {
            const QChar c = m_text[q];
            if (c == u'$' || (c == u'\\' && q + 1 < m_text.size() && m_text[q + 1] == u'['))
                return q;
        }
        return -1;
    }

    std::optional<DisplayMathSpan> spanAt(qsizetype p)
    {
        // Each closer has its own flag, as one kind can run out while the other still occurs.
        if (m_text[p] == u'\\') return delimitedAt(p, uR"(\])", m_bracketCloserLeft);
        if (p + 1 < m_text.size() && m_text[p + 1] == u'$')
            return delimitedAt(p, u"$$", m_dollarsCloserLeft); // no matrix starts with "$$"
        return matrixAt(p);
    }

    // A two-character opening to the nearest closer; once one has none, no later one has.
    std::optional<DisplayMathSpan> delimitedAt(qsizetype p, QStringView closer, bool &closerLeft)
    {
        if (!closerLeft) return std::nullopt;
        // Starting behind the opening keeps its own characters from closing it. "$$$$" is thus a
        // span with empty content, which splitDisplayMath drops.
        const qsizetype close = m_text.indexOf(closer, p + 2);
        if (close < 0) {
            closerLeft = false;
            return std::nullopt;
        }
        return DisplayMathSpan{p, p + 2, close, close + 2};
    }

    // The first "$" or line break at or after `from`, or the end.
    qsizetype lineStop(qsizetype from) const
    {
        while (from < m_text.size() && m_text[from] != u'$' && m_text[from] != u'\n')
            ++from;
        return from;
    }

    // "$", text without "$" or line breaks holding a "\begin{...}", anything (lazily), an
    // "\end{...}", text without "$" or line breaks, "$". The expression tries the last
    // "\begin{...}" before the first "$" or line break first, then earlier ones; an
    // "\end{...}" fits where the next "$" or line break after it is a "$".
    std::optional<DisplayMathSpan> matrixAt(qsizetype p)
    {
        const qsizetype stop = lineStop(p + 1);
        qsizetype firstBeginEnd = -1;
        qsizetype lastBegin = -1;
        qsizetype lastBeginEnd = -1;
        // Cut at the front only by length, so offsets in `line` are also offsets in m_text.
        const QStringView line = m_text.first(stop);
        for (qsizetype q = line.indexOf(u'\\', p + 1); q >= 0; q = line.indexOf(u'\\', q + 1)) {
            const qsizetype length = matrixCommandLength(m_text, q, beginCommand);
            if (length == 0) continue;
            if (firstBeginEnd < 0) firstBeginEnd = q + length;
            lastBegin = q;
            lastBeginEnd = q + length;
        }
        if (lastBegin < 0) return std::nullopt;
        // The last "\begin{...}" goes first, to match the greedy part of the expression. Its
        // "\end{...}" may be on a later line.
        if (const std::optional<qsizetype> close = closingDollarAfterEnd(lastBeginEnd))
            return DisplayMathSpan{p, p + 1, *close, *close + 1};
        // An earlier "\begin{...}" fits with an "\end{...}" before the last one's.
        if (stop == m_text.size() || m_text[stop] != u'$') return std::nullopt;
        // An "\end{...}" found here lies on the opening's line, so its closing dollar can only be
        // `stop`. In "$\begin{matrix}a\end{matrix}\begin{matrix}$" the last "\begin{...}" has no
        // end, but the first one fits this way.
        for (qsizetype q = m_text.indexOf(u'\\', firstBeginEnd); q >= 0 && q < lastBegin;
             q = m_text.indexOf(u'\\', q + 1)) {
            if (matrixCommandLength(m_text, q, endCommand) > 0)
                return DisplayMathSpan{p, p + 1, stop, stop + 1};
        }
        return std::nullopt;
    }

    // The "$" closing the first "\end{...}" at or after `from` that has one. The openings come
    // in order, so the answer found last holds for every `from` up to its "\end{...}".
    std::optional<qsizetype> closingDollarAfterEnd(qsizetype from)
    {
        // Without this reuse, many openings before one distant "\end{...}" would each repeat the
        // same search.
        if (from >= m_closedEndFrom && from <= m_closedEnd) return m_closingDollar;
        m_closedEndFrom = from;
        m_closedEnd = m_text.size();
        m_closingDollar = std::nullopt;
        for (qsizetype q = m_text.indexOf(endCommand, from); q >= 0;
             q = m_text.indexOf(endCommand, q + 1)) {
            const qsizetype length = matrixCommandLength(m_text, q, endCommand);
            if (length == 0) continue;
            const qsizetype stop = lineStop(q + length);
            if (stop < m_text.size() && m_text[stop] == u'$') {
                m_closedEnd = q;
                m_closingDollar = stop;
                break;
            }
            // Every "\end{...}" before the line break shares it.
            if (stop == m_text.size()) break;
            q = stop;
        }
        return m_closingDollar;
    }

    QStringView m_text;
    qsizetype m_position;
    bool m_bracketCloserLeft = true;
    bool m_dollarsCloserLeft = true;
    // The last answer of closingDollarAfterEnd and the range of `from` it holds for. Both bounds
    // at -1 make the first call search; an empty m_closingDollar with m_closedEnd at the text's
    // size means that no closable "\end{...}" follows.
    qsizetype m_closedEndFrom = -1;
    qsizetype m_closedEnd = -1;
    std::optional<qsizetype> m_closingDollar;
};

// What "\s" matches with Unicode properties: horizontal and vertical white space and the
// separators.
bool isPatternSpace(QChar c)
{
    switch (c.unicode()) {
    // The control characters and 0x180e are listed by value because Unicode gives them no
    // separator category, so the test under `default` would miss them.
    case 0x09:
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x20:
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x180e:
    case 0x202f:
    case 0x205f:
    case 0x3000:
        return true;
    default:
        return (c.unicode() >= 0x2000 && c.unicode() <= 0x200a) ||
               c.category() == QChar::Separator_Space || c.category() == QChar::Separator_Line ||
               c.category() == QChar::Separator_Paragraph;
    }
}

// The text beside a formula is parsed as a segment of its own, so a formula inside a paragraph
// splits it in two. Blank text adds no block.
void appendLinesOf(QList<MarkdownBlock> &blocks, QStringView text)
{
    const QStringView part = trimmedWithLineBreaks(text);
    if (!part.isEmpty()) blocks.append(parseBlockLines(part));
}

QStringView strippedOfNumberPunctuation(QStringView marker)
{
    while (!marker.isEmpty() && (marker.front() == u'.' || marker.front() == u')'))
        marker = marker.sliced(1);
    while (!marker.isEmpty() && (marker.back() == u'.' || marker.back() == u')'))
        marker.chop(1);
    return marker;
}

// Counts characters, not columns: a tab is one, like a space.
qsizetype indentationOf(QStringView line)
{
    qsizetype count = 0;
    while (count < line.size() && isHorizontalSpace(line[count]) &&
           isCharacterBoundary(line, count + 1))
        ++count;
    return count;
}

// Exact matches only, on a trimmed line: "----" is not a divider.
bool isDivider(QStringView t)
{
    return t == u"---" || t == u"***" || t == u"___";
}

// Decides how far a table reaches below its separator. "a|b" is a row, while "|a" is too short and
// ends the table.
bool isTableRow(QStringView t)
{
    return t.contains(u'|') && characterCount(t) >= 3;
}

// Splits at "\n" without copying.
QList<QStringView> splitLines(QStringView segment)
{
    QList<QStringView> lines;
    lines.reserve(segment.count(u'\n') + 1);
    forEachPart(segment, u"\n", [&](QStringView line) { lines.append(line); });
    return lines;
}

// Collects plain lines into one Text block. The lines must come in order from one segment, and
// flush() must run before lines are given to another block; otherwise the joined view would take
// those lines in as well.
class ParagraphLines {
public:
    explicit ParagraphLines(QList<MarkdownBlock> &blocks) : m_blocks(blocks) {}

    void append(QStringView line)
    {
        // Consecutive lines of a segment are adjacent in memory, so the paragraph is one view.
        if (m_text.isNull())
            m_text = line;
        else
            m_text = QStringView(m_text.data(), line.data() + line.size());
    }

    // Adds nothing when no line or only blank ones were gathered, so callers need not check first.
    // Resetting to a null view makes the next append() start a new paragraph.
    void flush()
    {
        const QStringView paragraph = trimmedWithLineBreaks(m_text);
        if (!paragraph.isEmpty()) m_blocks.append(MarkdownBlocks::Text{paragraph.toString()});
        m_text = QStringView();
    }

private:
    QList<MarkdownBlock> &m_blocks;
    QStringView m_text;
};

} // namespace

// Entries must be lower case, since fencedBlock compares them with the lowered language.
const QStringList &diagramLanguages()
{
    static const QStringList languages = {u"flow"_s,    u"diagram"_s,      u"ascii"_s, u"chart"_s,
                                          u"mermaid"_s, u"architecture"_s, u"tree"_s};
    return languages;
}

const QStringList &boxDrawingMarkers()
{
    static const QStringList markers = {u"──▶"_s, u"───"_s, u"┌─"_s, u"└─"_s};
    return markers;
}

// "a $$x$$ b" becomes Text "a", Math "x" and Text "b". A formula that is blank after trimming
// gives no block, though its delimiters still vanish and still separate the text around them.
QList<MarkdownBlock> splitDisplayMath(QStringView segment)
{
    QList<MarkdownBlock> blocks;
    DisplayMathScanner scanner(segment);
    qsizetype previousEnd = 0;
    while (const std::optional<DisplayMathSpan> span = scanner.next()) {
        appendLinesOf(blocks, segment.sliced(previousEnd, span->start - previousEnd));
        const QStringView expression = trimmedWithLineBreaks(
            segment.sliced(span->contentStart, span->contentEnd - span->contentStart));
        if (!expression.isEmpty()) blocks.append(MarkdownBlocks::Math{expression.toString()});
        previousEnd = span->end;
    }
    appendLinesOf(blocks, segment.sliced(previousEnd));
    return blocks;
}

// Every branch uses up at least one line, so the loop ends, and each one that starts another block
// flushes the paragraph first to keep the blocks in order.
QList<MarkdownBlock> parseBlockLines(QStringView segment)
{
    QList<MarkdownBlock> blocks;
    ParagraphLines paragraph(blocks);
    const QList<QStringView> lines = splitLines(segment);
    qsizetype i = 0;
    while (i < lines.size()) {
        const QStringView line = lines[i];
        const QStringView t = trimmed(line);

        // Tested before the other kinds because a header can look like one of them: "- a | b"
        // above a separator line is a table header, not a list item.
        if (i + 1 < lines.size() && t.contains(u'|') && characterCount(t) > 2 &&
            isTableSeparator(lines[i + 1])) {
            paragraph.flush();
            MarkdownBlocks::Table table{splitTableCells(line), {}};
            i += 2;
            // Rows are not tested for other kinds, so a line such as "> a | b" directly below
            // still belongs to the table.
            while (i < lines.size() && isTableRow(trimmed(lines[i]))) {
                table.rows.append(splitTableCells(lines[i]));
                ++i;
            }
            blocks.append(std::move(table));
            continue;
        }
        if (isDivider(t)) {
            paragraph.flush();
            blocks.append(MarkdownBlocks::Divider{});
            ++i;
            continue;
        }
        if (std::optional<HeadingLine> heading = parseHeading(t)) {
            paragraph.flush();
            blocks.append(MarkdownBlocks::Heading{heading->level, std::move(heading->text)});
            ++i;
            continue;
        }
        if (startsWithCharacters(t, u">")) {
            paragraph.flush();
            QStringList parts;
            // Starts again at the current line, already known to begin with ">", so `i` advances
            // even when no callout results.
            for (; i < lines.size(); ++i) {
                const QStringView quoted = trimmed(lines[i]);
                if (!startsWithCharacters(quoted, u">")) break;
                // Removes one ">" only. Empty quoted lines are dropped: "> a", ">" and "> b" give
                // "a\nb".
                const QStringView part = trimmed(quoted.sliced(1));
                if (!part.isEmpty()) parts.append(part.toString());
            }
            QString text = parts.join(u'\n');
            if (!text.isEmpty()) blocks.append(MarkdownBlocks::Callout{std::move(text)});
            continue;
        }
        // Takes the untrimmed line, as the indentation tells items from sub-items.
        if (std::optional<VivaListItem> item = parseListItem(line)) {
            paragraph.flush();
            MarkdownBlocks::BulletList list;
            list.items.append(std::move(*item));
            for (++i; i < lines.size(); ++i) {
                std::optional<VivaListItem> next = parseListItem(lines[i]);
                // A blank line ends the list too, so items separated by one form two lists.
                // Bulleted and numbered items in a row share one.
                if (!next) break;
                list.items.append(std::move(*next));
            }
            blocks.append(std::move(list));
            continue;
        }
        // Blank lines come here as well, so "a\n\nb" stays one Text block with the blank line
        // inside.
        paragraph.append(line);
        ++i;
    }
    paragraph.flush();
    return blocks;
}

// Expects a trimmed line. "## Title" gives level 2 and "Title"; five or more "#", a missing space
// after them or a missing title make it no heading.
std::optional<HeadingLine> parseHeading(QStringView line)
{
    int level = 0;
    while (level < line.size() && line[level] == u'#' && isCharacterBoundary(line, level + 1))
        ++level;
    if (level < 1 || level > 4) return std::nullopt;
    const QStringView rest = line.sliced(level);
    const QStringView text = trimmed(rest);
    if (!startsWithCharacters(rest, u" ") || text.isEmpty()) return std::nullopt;
    return HeadingLine{level, text.toString()};
}

std::optional<VivaListItem> parseListItem(QStringView line)
{
    const bool isSubItem = indentationOf(line) >= 2;
    const QStringView t = trimmed(line);
    for (QStringView bullet : {u"- ", u"* ", u"• "}) {
        if (startsWithCharacters(t, bullet)) {
            // Every bullet above is two UTF-16 units long, which is what sliced(2) relies on.
            return VivaListItem{isSubItem ? u"◦"_s : u"▸"_s, false, isSubItem,
                                trimmed(t.sliced(2)).toString()};
        }
    }
    const qsizetype markerLength = numberedMarkerLength(t);
    if (markerLength == 0) return std::nullopt;
    // The marker length includes the white space after it: for "3) Go" the marker is cut from "3)
    // " to "3", and "Go" is the text.
    const QStringView marker = strippedOfNumberPunctuation(trimmed(t.first(markerLength)));
    return VivaListItem{marker.toString(), true, isSubItem,
                        trimmed(t.sliced(markerLength)).toString()};
}

qsizetype numberedMarkerLength(QStringView t)
{
    // Only a digit can begin the number.
    if (t.isEmpty() || (t.front().unicode() < 0x80 && !t.front().isDigit())) return 0;
    // The expression's engine refuses invalid UTF-16 outright, and so it stays.
    if (hasSurrogates(t) && !t.isValidUtf16()) return 0;
    qsizetype q = 0;
    while (q < t.size()) {
        // Digits outside the basic plane take two units, so they are read and skipped as a pair.
        const bool isPair = t[q].isHighSurrogate() && q + 1 < t.size() && t[q + 1].isLowSurrogate();
        const char32_t c = isPair ? QChar::surrogateToUcs4(t[q], t[q + 1]) : t[q].unicode();
        if (!QChar::isDigit(c)) break;
        q += isPair ? 2 : 1;
    }
    if (q == 0 || q >= t.size() || (t[q] != u'.' && t[q] != u')')) return 0;
    const qsizetype spacesStart = ++q;
    while (q < t.size() && isPatternSpace(t[q]))
        ++q;
    // At least one white space is required, so "1.5" is no list item. For "12. Go" the result is
    // 4.
    return q > spacesStart ? q : 0;
}

bool isTableSeparator(QStringView line)
{
    const QStringView t = trimmed(line);
    // The "|" is required so that a plain "---" below a line with a pipe stays a divider.
    if (!t.contains(u'|') || !t.contains(u'-')) return false;
    // What is left after removing "|", "-" and ":" must be spaces and tabs only.
    return std::all_of(t.begin(), t.end(), [](QChar c) {
        return c == u'|' || c == u'-' || c == u':' || isHorizontalSpace(c);
    });
}

QStringList splitTableCells(QStringView line)
{
    QStringView t = trimmed(line);
    // One outer pipe at each end is a border, not a separator: "| a | b |" gives the cells "a" and
    // "b".
    if (t.startsWith(u'|')) t = t.sliced(1);
    if (t.endsWith(u'|')) t.chop(1);
    QStringList cells;
    cells.reserve(t.count(u'|') + 1);
    forEachPart(t, u"|", [&](QStringView cell) { cells.append(trimmed(cell).toString()); });
    return cells;
}

} // namespace MarkdownParsing

QList<MarkdownBlock> parseMarkdownBlocks(const QString &text)
{
    using namespace MarkdownParsing;
    QList<MarkdownBlock> blocks;
    const QStringView all(text);
    qsizetype start = 0;
    // Pieces alternate between outside and inside, starting outside. A marker counts anywhere,
    // even in the middle of a line.
    for (bool insideFence = false;; insideFence = !insideFence) {
        const qsizetype marker = indexOfFenceMarker(all, start);
        const QStringView piece =
            marker < 0 ? all.sliced(start) : all.sliced(start, marker - start);
        if (insideFence) {
            // Added even when the piece is empty. An unclosed fence takes the rest of the text.
            blocks.append(fencedBlock(piece));
        } else {
            const QStringView segment = trimmedWithLineBreaks(piece);
            if (!segment.isEmpty()) blocks.append(splitDisplayMath(segment));
        }
        if (marker < 0) break;
        start = marker + fenceMarker.size();
    }
    // Text that produced nothing, such as white space alone, is kept untrimmed as one Text block.
    // Only empty input gives an empty list.
    if (blocks.isEmpty() && !text.isEmpty()) blocks.append(MarkdownBlocks::Text{text});
    return blocks;
}
