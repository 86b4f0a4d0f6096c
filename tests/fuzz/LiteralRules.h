#pragma once

#include "render/AngleBracketScanner.h"
#include "render/MarkdownBlock.h"

#include <QList>
#include <QRgb>
#include <QString>

#include <optional>

// The conversion rules applied literally, with one regular expression per rule as they are
// written down. The fast paths of the render functions must give the same results on valid
// UTF-16 (the regular-expression engine refuses invalid UTF-16 altogether).
QString literalConvertLatex(const QString &fragment);
QString literalConvertInlineMath(const QString &text);
// Display math apart from the lines around it, found by the one expression of the rule.
QList<MarkdownBlock> literalSplitDisplayMath(const QString &segment);
// The length of a numbered item's marker at the start of a line, or 0.
qsizetype literalNumberedMarkerLength(const QString &line);
QList<QRgb> literalCodeColours(const QString &code);
// Whether each code unit of a diagram is part of a highlight token.
QList<bool> literalDiagramAccents(const QString &diagram);
// The autolink or raw HTML starting at the "<" at `position`, as the three expressions of
// the inline rules match it there.
std::optional<AngleBracketScanner::Match> literalAngleBracketMatch(const QString &text,
                                                                  qsizetype position);
