#pragma once

#include <QList>
#include <QRgb>
#include <QString>

// The conversion rules applied literally, with one regular expression per rule as they are
// written down. The fast paths of the render functions must give the same results on valid
// UTF-16 (the regular-expression engine refuses invalid UTF-16 altogether).
QString literalConvertLatex(const QString &fragment);
QString literalConvertInlineMath(const QString &text);
QList<QRgb> literalCodeColours(const QString &code);
// Whether each code unit of a diagram is part of a highlight token.
QList<bool> literalDiagramAccents(const QString &diagram);
