#pragma once

#include "render/InlineMath.h"
#include "render/LatexToUnicode.h"
#include "render/MarkdownBlockParser.h"
#include "render/MathTokenizer.h"
#include "render/RichTextMarkup.h"
#include "render/SyntaxHighlight.h"

// What the answer views compute on every change of an answer: the blocks, and for each block
// its inline math converted and its text styled into markup, math tokenized and converted,
// code and diagrams coloured. Returns the size of all markup, so that nothing is optimised away.
inline qsizetype renderAnswerPass(const QString &answer, const TextRunAppearance &look)
{
    qsizetype size = 0;
    const StyledTextMarkup markup(look);
    const auto styled = [&](const QString &text) {
        size += markup.formattedText(convertInlineMath(text)).size();
    };
    for (const MarkdownBlock &block : parseMarkdownBlocks(answer)) {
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
                if (const auto *text = std::get_if<MathTokens::Text>(&token))
                    size += convertLatex(text->text).size();
                else
                    size += std::get<MathTokens::Matrix>(token).rows.size();
            }
        } else if (const auto *b = std::get_if<MarkdownBlocks::Code>(&block)) {
            size += coloredRunsMarkup(highlightCode(b->code)).size();
        } else if (const auto *b = std::get_if<MarkdownBlocks::Diagram>(&block)) {
            size +=
                coloredRunsMarkup(highlightDiagram(b->content, look.baseColor, look.accentColor))
                    .size();
        } else {
            ++size;
        }
    }
    return size;
}
