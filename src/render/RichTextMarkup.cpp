#include "RichTextMarkup.h"

#include <QtMath>

using namespace Qt::StringLiterals;

namespace {

constexpr int regularWeight = 400;
constexpr int mediumWeight = 500;
constexpr int semiboldWeight = 600;
constexpr int boldWeight = 700;
constexpr int heavyWeight = 800;
constexpr double codeSizeReduction = 0.5;
constexpr double smallestCodeSize = 10;
constexpr double codeBackgroundOpacity = 0.1;
constexpr double strongBackgroundOpacity = 0.08;

// Text content of the markup: the characters that markup would read are escaped, and every
// line ending becomes "\n" (the rich-text reader would turn "\r\n" into two breaks).
void appendEscaped(QString &markup, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&':
            markup += u"&amp;";
            break;
        case u'<':
            markup += u"&lt;";
            break;
        case u'>':
            markup += u"&gt;";
            break;
        case u'"':
            markup += u"&quot;";
            break;
        case u'\r':
            markup += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            break;
        default:
            markup += c;
        }
    }
}

QString cssColor(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

QString withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return cssColor(color);
}

// A family name between single quotes inside a double-quoted attribute: anything that could
// end either is left out.
QString cssFamily(const QString &family)
{
    QString name;
    for (QChar c : family) {
        if (c.isLetterOrNumber() || c == u' ' || c == u'-' || c == u'_' || c == u'.') name += c;
    }
    return u'\'' + name + u'\'';
}

QString cssPixelSize(double size)
{
    return QString::number(qRound(size)) + u"px"_s;
}

QString runStyle(InlineStyle style, const TextRunAppearance &appearance)
{
    switch (style) {
    case InlineStyle::code: {
        QString css = u"font-weight:%1;font-size:%2;color:%3;background-color:%4"_s.arg(
            QString::number(semiboldWeight),
            cssPixelSize(qMax(appearance.fontSize - codeSizeReduction, smallestCodeSize)),
            cssColor(appearance.accentColor),
            withOpacity(appearance.accentColor, codeBackgroundOpacity));
        if (!appearance.monospaceFamily.isEmpty())
            css += u";font-family:"_s + cssFamily(appearance.monospaceFamily);
        return css;
    }
    case InlineStyle::strong:
        return u"font-weight:%1;color:%2;background-color:%3"_s.arg(
            QString::number(heavyWeight), cssColor(appearance.boldColor),
            withOpacity(appearance.accentColor, strongBackgroundOpacity));
    case InlineStyle::emphasis:
        return u"font-weight:%1;font-style:italic"_s.arg(mediumWeight);
    case InlineStyle::plain:
        break;
    }
    return {};
}

} // namespace

QString styledRunsMarkup(const QList<StyledRun> &runs, const TextRunAppearance &appearance)
{
    QString markup =
        u"<span style=\"white-space:pre-wrap;font-size:%1;font-weight:%2;color:%3"_s.arg(
            cssPixelSize(appearance.fontSize),
            QString::number(appearance.forceBold ? boldWeight : regularWeight),
            cssColor(appearance.baseColor));
    if (!appearance.fontFamily.isEmpty())
        markup += u";font-family:"_s + cssFamily(appearance.fontFamily);
    markup += u"\">"_s;
    for (const StyledRun &run : runs) {
        const QString style = runStyle(run.style, appearance);
        if (style.isEmpty()) {
            appendEscaped(markup, run.text);
            continue;
        }
        markup += u"<span style=\""_s + style + u"\">"_s;
        appendEscaped(markup, run.text);
        markup += u"</span>";
    }
    markup += u"</span>";
    return markup;
}

QString formattedTextMarkup(const QString &text, const TextRunAppearance &appearance)
{
    return styledRunsMarkup(styleTextRun(text), appearance);
}

QString coloredRunsMarkup(const QList<ColoredRun> &runs)
{
    QString markup = u"<span style=\"white-space:pre\">"_s;
    for (const ColoredRun &run : runs) {
        markup += u"<span style=\"color:"_s + cssColor(run.color) + u"\">"_s;
        appendEscaped(markup, run.text);
        markup += u"</span>";
    }
    markup += u"</span>";
    return markup;
}
