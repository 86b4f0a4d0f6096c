// Every rendering function on arbitrary text, plus the properties that must hold for any input.
#include "render/AngleBracketScanner.h"
#include "render/InlineMarkdown.h"
#include "render/InlineMath.h"
#include "render/LatexToUnicode.h"
#include "render/MarkdownBlockParser.h"
#include "render/MathTokenizer.h"
#include "render/RichTextMarkup.h"
#include "render/SyntaxHighlight.h"
#include "render/TextCharacters.h"

#include "LiteralRules.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Aborting makes the fuzzer stop and keep the input as a crash. Unlike assert, the check also runs
// in builds with NDEBUG.
void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

template <typename Run> QString joined(const QList<Run> &runs)
{
    QString text;
    for (const Run &run : runs)
        text += run.text;
    return text;
}

// The runs must first join up to the whole code. That keeps the running index within the expected
// list, which has one colour per code unit. This part also holds for invalid UTF-16, while the
// comparison is skipped there because the expected colours come from regular expressions.
void checkCodeColouring(const QString &code)
{
    const QList<ColoredRun> runs = highlightCode(code);
    require(joined(runs) == code, "code runs cover the code");
    if (!code.isValidUtf16()) return;
    const QList<QRgb> expected = literalCodeColours(code);
    qsizetype at = 0;
    for (const ColoredRun &run : runs) {
        for (qsizetype i = 0; i < run.text.size(); ++i, ++at)
            require(expected[at] == run.color.rgba(), "code colours agree with the literal rules");
    }
}

// Needs no check for valid UTF-16, because the expected accents come from plain substring
// searches. The two colours passed in must differ, since the colour of a run is the only sign of
// whether it was accented.
void checkDiagramColouring(const QString &diagram)
{
    const QList<ColoredRun> runs = highlightDiagram(diagram, Qt::white, Qt::cyan);
    require(joined(runs) == diagram, "diagram runs cover the diagram");
    const QList<bool> accents = literalDiagramAccents(diagram);
    qsizetype at = 0;
    for (const ColoredRun &run : runs) {
        for (qsizetype i = 0; i < run.text.size(); ++i, ++at)
            require(accents[at] == (run.color == QColor(Qt::cyan)),
                    "diagram colours agree with the literal rules");
    }
}

// Runs must be as long as possible: none empty, and no two neighbours of the same style. The text
// is arbitrary and may itself contain "<img" or "<a ", so finding either in the markup means that
// it came through unescaped.
void checkStyledText(const QString &text, const TextRunAppearance &look)
{
    const QList<StyledRun> runs = styleTextRun(text);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        require(!runs[i].text.isEmpty(), "styled runs are not empty");
        require(i == 0 || runs[i].style != runs[i - 1].style, "adjacent runs differ in style");
    }
    const QString markup = styledRunsMarkup(runs, look);
    require(!markup.contains(u"<img"_s) && !markup.contains(u"<a "_s), "markup is escaped");
}

void checkAngleBrackets(const QString &text)
{
    if (!text.isValidUtf16()) return;
    // One scanner answers for all positions in ascending order, so an answer that depended wrongly
    // on an earlier call would show up against the literal match, which starts afresh each time.
    AngleBracketScanner scanner(text);
    for (qsizetype at = text.indexOf(u'<'); at >= 0; at = text.indexOf(u'<', at + 1)) {
        require(scanner.matchAt(at) == literalAngleBracketMatch(text, at),
                "autolinks and raw HTML agree with the literal rules");
    }
}

// Follows each block through the functions its kind needs, so that they run on the pieces the
// parser really produces and not only on the whole text. Text-like blocks go through inline math
// and then the styled-run checks.
void renderBlocks(const QString &text, const TextRunAppearance &look)
{
    const QList<MarkdownBlock> blocks = parseMarkdownBlocks(text);
    // This holds in both directions: text of nothing but spaces must still give a block, and empty
    // text must give none.
    require(blocks.isEmpty() == text.isEmpty(), "a non-empty text gives blocks");
    for (const MarkdownBlock &block : blocks) {
        // The result is dropped; the call is there to show crashes. The same goes for the LaTeX
        // and coloured markup calls below.
        blockToVariantMap(block);
        if (const auto *b = std::get_if<MarkdownBlocks::Text>(&block))
            checkStyledText(convertInlineMath(b->text), look);
        else if (const auto *b = std::get_if<MarkdownBlocks::Heading>(&block))
            checkStyledText(convertInlineMath(b->text), look);
        else if (const auto *b = std::get_if<MarkdownBlocks::Callout>(&block))
            checkStyledText(convertInlineMath(b->text), look);
        else if (const auto *b = std::get_if<MarkdownBlocks::BulletList>(&block)) {
            for (const VivaListItem &item : b->items)
                checkStyledText(convertInlineMath(item.text), look);
        } else if (const auto *b = std::get_if<MarkdownBlocks::Table>(&block)) {
            for (const QString &header : b->headers)
                checkStyledText(convertInlineMath(header), look);
            for (const QStringList &row : b->rows) {
                for (const QString &cell : row)
                    checkStyledText(convertInlineMath(cell), look);
            }
        } else if (const auto *b = std::get_if<MarkdownBlocks::Math>(&block)) {
            // Only the text tokens of an expression go on to the LaTeX conversion.
            for (const MathToken &token : tokenizeMath(b->expression)) {
                if (const auto *t = std::get_if<MathTokens::Text>(&token)) convertLatex(t->text);
            }
        } else if (const auto *b = std::get_if<MarkdownBlocks::Code>(&block)) {
            coloredTextMarkup(b->code, codeColoring(b->code));
        } else if (const auto *b = std::get_if<MarkdownBlocks::Diagram>(&block)) {
            coloredTextMarkup(b->content, diagramColoring(b->content, Qt::white, Qt::cyan));
        }
    }
}

} // namespace

// The fuzzer calls this once per input. A failed property aborts inside require, so returning at
// all means that the input passed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The byte that picks the decoding has to exist before it is read.
    if (size == 0) return 0;
    // The first byte picks the decoding: UTF-8, or raw UTF-16 to reach lone surrogates.
    const bool rawUtf16 = data[0] & 1;
    // The choosing byte is not part of the text, so an input of one byte tests the empty text.
    ++data;
    --size;
    // fromUtf8 puts U+FFFD in place of malformed bytes, so that branch gives valid UTF-16 and the
    // comparisons guarded by isValidUtf16 run on it.
    const QString text =
        rawUtf16 ? QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2))
                 : QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    // The accent differs from the base colour; the values are otherwise free, as no check looks at
    // them in the markup.
    TextRunAppearance look;
    look.baseColor = Qt::white;
    look.boldColor = Qt::white;
    look.accentColor = Qt::cyan;
    look.monospaceFamily = u"Mono"_s;

    renderBlocks(text, look);
    checkStyledText(text, look);
    checkAngleBrackets(text);
    // For invalid UTF-16 the condition is settled before either function is called.
    require(!text.isValidUtf16() || convertInlineMath(text) == literalConvertInlineMath(text),
            "inline math agrees with the literal rules");
    require(MarkdownParsing::splitDisplayMath(text) == literalSplitDisplayMath(text),
            "display math agrees with the literal rule");
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QStringView t = TextCharacters::trimmed(line);
        // Both sides get the same trimmed line, so an indented marker such as "  3) x" is compared
        // as "3) x", where the literal rule gives 3.
        require(MarkdownParsing::numberedMarkerLength(t) ==
                    literalNumberedMarkerLength(t.toString()),
                "numbered item markers agree with the literal rule");
    }
    // Converted outside the condition, so that convertLatex also runs on invalid UTF-16, where
    // there is nothing to compare it with.
    const QString latex = convertLatex(text);
    require(!text.isValidUtf16() || latex == literalConvertLatex(text),
            "LaTeX conversion agrees with the literal rules");
    tokenizeMath(text);
    checkCodeColouring(text);
    checkDiagramColouring(text);
    return 0;
}
