#pragma once

#include "render/InlineMath.h"
#include "render/LatexToUnicode.h"
#include "render/MarkdownBlockParser.h"
#include "render/MathTokenizer.h"
#include "render/RichTextMarkup.h"
#include "render/SyntaxHighlight.h"

// The answer views' look in the dark theme, with a monospace family for code spans.
inline TextRunAppearance sampleAppearance()
{
    using namespace Qt::StringLiterals;
    TextRunAppearance look;
    look.fontSize = 12.5;
    look.baseColor = QColor::fromRgbF(1, 1, 1, 0.84f);
    look.boldColor = Qt::white;
    look.accentColor = QColor(0, 200, 255);
    look.monospaceFamily = u"DejaVu Sans Mono"_s;
    return look;
}

// What the answer views compute on every change of an answer: the blocks, and for each block
// its inline math converted and its text styled into markup, math tokenized and converted,
// code and diagrams coloured. `sink(block, drawn)` receives every text drawn, in order; a
// divider draws an empty text.
template <typename Sink>
void renderAnswerPass(const QString &answer, const TextRunAppearance &look, Sink &&sink)
{
    const StyledTextMarkup markup(look);
    for (const MarkdownBlock &block : parseMarkdownBlocks(answer)) {
        const auto styled = [&](const QString &text) {
            sink(block, markup.formattedText(convertInlineMath(text)));
        };
        if (const auto *b = std::get_if<MarkdownBlocks::Text>(&block)) {
            styled(b->text);
        } else if (const auto *b = std::get_if<MarkdownBlocks::Heading>(&block)) {
            styled(b->text);
        } else if (const auto *b = std::get_if<MarkdownBlocks::Callout>(&block)) {
            styled(b->text);
        } else if (const auto *b = std::get_if<MarkdownBlocks::BulletList>(&block)) {
            for (const VivaListItem &item : b->items)
                styled(item.text);
        } else if (const auto *b = std::get_if<MarkdownBlocks::Table>(&block)) {
            for (const QString &header : b->headers)
                styled(header);
            for (const QStringList &row : b->rows) {
                for (const QString &cell : row)
                    styled(cell);
            }
        } else if (const auto *b = std::get_if<MarkdownBlocks::Math>(&block)) {
            for (const MathToken &token : tokenizeMath(b->expression)) {
                if (const auto *text = std::get_if<MathTokens::Text>(&token)) {
                    sink(block, convertLatex(text->text));
                } else {
                    for (const QStringList &row : std::get<MathTokens::Matrix>(token).rows) {
                        for (const QString &cell : row)
                            sink(block, cell);
                    }
                }
            }
        } else if (const auto *b = std::get_if<MarkdownBlocks::Code>(&block)) {
            sink(block, coloredTextMarkup(b->code, codeColoring(b->code)));
        } else if (const auto *b = std::get_if<MarkdownBlocks::Diagram>(&block)) {
            sink(block, coloredTextMarkup(b->content, diagramColoring(b->content, look.baseColor,
                                                                      look.accentColor)));
        } else {
            sink(block, QString());
        }
    }
}

// The size of everything drawn, so that nothing is optimised away.
inline qsizetype renderAnswerPass(const QString &answer, const TextRunAppearance &look)
{
    qsizetype size = 0;
    renderAnswerPass(answer, look, [&size](const MarkdownBlock &, const QString &drawn) {
        size += drawn.size() + 1;
    });
    return size;
}
