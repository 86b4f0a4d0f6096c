#include "AnswerMarkup.h"

#include "render/RichTextMarkup.h"
#include "render/SyntaxHighlight.h"

QString AnswerMarkup::formatted(const QString &text, double fontSize, const QColor &baseColor,
                                const QColor &boldColor, const QColor &accentColor, bool forceBold,
                                const QString &fontFamily, const QString &monospaceFamily)
{
    return formattedTextMarkup(text, {fontSize, baseColor, boldColor, accentColor, forceBold,
                                      fontFamily, monospaceFamily});
}

QString AnswerMarkup::code(const QString &code)
{
    return coloredRunsMarkup(highlightCode(code));
}

QString AnswerMarkup::diagram(const QString &content, const QColor &labelColor,
                              const QColor &accentColor)
{
    return coloredRunsMarkup(highlightDiagram(content, labelColor, accentColor));
}
