#pragma once

#include "MarkdownBlock.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// Turns an answer's Markdown (any prefix of it, while it streams) into blocks. Never fails;
// an empty text gives no blocks. Keeps no state between calls.
QList<MarkdownBlock> parseMarkdownBlocks(const QString &text);

// The steps of parseMarkdownBlocks, each a pure function.
namespace MarkdownParsing {

// Fence languages (lower case) that make a fenced block a diagram.
const QStringList &diagramLanguages();
// Box-drawing markers that make a "text" fence a diagram.
const QStringList &boxDrawingMarkers();

struct HeadingLine {
    int level = 1;
    QString text;
    friend bool operator==(const HeadingLine &, const HeadingLine &) = default;
};

// Display math apart from the rest of a segment outside fences.
QList<MarkdownBlock> splitDisplayMath(QStringView segment);
// Headings, callouts, lists, tables, dividers and paragraphs of a segment without math.
QList<MarkdownBlock> parseBlockLines(QStringView segment);
// Given a trimmed line.
std::optional<HeadingLine> parseHeading(QStringView line);
// Given a raw line.
std::optional<VivaListItem> parseListItem(QStringView line);
// The length of a numbered item's marker at the start of a trimmed line, as
// "^\d+[.)]\s+" with Unicode properties matches it: digits, "." or ")", white space. 0 if none.
qsizetype numberedMarkerLength(QStringView t);
bool isTableSeparator(QStringView line);
QStringList splitTableCells(QStringView line);

} // namespace MarkdownParsing
