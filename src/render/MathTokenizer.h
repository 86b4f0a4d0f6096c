#pragma once

#include "MathToken.h"

#include <QList>
#include <QString>

// Splits a display-math expression into its matrices (drawn as grids) and the LaTeX text
// between them. A matrix whose begin and end kinds differ stays text.
QList<MathToken> tokenizeMath(const QString &expression);
