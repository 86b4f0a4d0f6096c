#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

struct ColoredRun {
    QString text;
    QColor color;
    friend bool operator==(const ColoredRun &, const ColoredRun &) = default;
};

// Keyword colouring of a code card: whole words of the word lists, then quoted strings, then
// line comments, each later step painting over earlier ones. The language plays no part.
QList<ColoredRun> highlightCode(const QString &code);

// A diagram card's text in `labelColor`, with arrows and box-drawing characters in `accentColor`.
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
