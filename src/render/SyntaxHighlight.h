#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

struct ColoredRun {
    QString text;
    QColor color;
    friend bool operator==(const ColoredRun &, const ColoredRun &) = default;
};

// The colour of each code unit of a text, as an index into a few colours.
struct TextColoring {
    std::vector<quint8> indexes;
    QList<QColor> palette;
};

// Keyword colouring of a code card: whole words of the word lists, then quoted strings, then
// line comments, each later step painting over earlier ones. The language plays no part.
TextColoring codeColoring(const QString &code);
// A diagram card's text in `labelColor`, with arrows and box-drawing characters in `accentColor`.
TextColoring diagramColoring(const QString &diagram, const QColor &labelColor,
                             const QColor &accentColor);

// The colourings as runs: the longest ranges of one colour, in order.
QList<ColoredRun> highlightCode(const QString &code);
QList<ColoredRun> highlightDiagram(const QString &diagram, const QColor &labelColor,
                                   const QColor &accentColor);

// The colouring rules of highlightCode, in the order they are applied.
namespace CodeColors {

struct WordList {
    QColor color;
    QStringList words; // case-sensitive whole words
};
const QList<WordList> &wordLists();
QColor plain();
QColor string();
QColor comment();

} // namespace CodeColors
