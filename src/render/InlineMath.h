#pragma once

#include <QString>

// Replaces each inline math span of a paragraph, heading, callout, list item or table cell
// ("$...$" between single dollar signs on one line, or "\(...\)"), delimiters included, by
// its Unicode rendering. "$$" pairs and a lone "$" stay as written.
QString convertInlineMath(const QString &text);
