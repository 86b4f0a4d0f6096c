#pragma once

#include "InlineMarkdown.h"
#include "SyntaxHighlight.h"

#include <QColor>
#include <QString>

// How a text run is drawn; the views pass their theme's values.
struct TextRunAppearance {
    double fontSize = 12.5; // logical pixels
    QColor baseColor;       // plain text
    QColor boldColor;       // strong text
    QColor accentColor;     // code spans, and the faint background of strong text
    bool forceBold = false; // plain text drawn bold, as in headings
    QString fontFamily;     // empty: the text item's own family
    QString monospaceFamily;

    bool operator==(const TextRunAppearance &) const = default;
};

// Markup for a Qt Quick Text item with textFormat Text.RichText. Everything from the text is
// escaped, so only the inline Markdown that styleTextRun recognised has any effect: tags,
// entities and addresses in an answer show as the characters they are, and nothing is
// fetched. Every whitespace character is kept.
//
// Rich text rather than Text.StyledText: the styled subset has no font families, no
// background colours and no weights between regular and bold, which code spans and strong
// text need.
class StyledTextMarkup {
public:
    // The styles are worked out once here, for all the texts drawn in this appearance.
    explicit StyledTextMarkup(const TextRunAppearance &appearance);

    QString markup(const QList<StyledRun> &runs) const;
    // styleTextRun, then markup.
    QString formattedText(const QString &text) const;

private:
    // Null for plain text.
    const QString *openingOf(InlineStyle style) const;
    qsizetype expectedSize(qsizetype textSize, qsizetype runCount) const;

    QString m_open;
    QString m_codeOpen;
    QString m_strongOpen;
    QString m_emphasisOpen;
};

QString styledRunsMarkup(const QList<StyledRun> &runs, const TextRunAppearance &appearance);
QString formattedTextMarkup(const QString &text, const TextRunAppearance &appearance);

// Rich-text markup of a coloured text on unwrapped lines, for code and diagram cards, one span
// per run of one colour; the font comes from the text item.
QString coloredTextMarkup(const QString &text, const TextColoring &coloring);
