#include "RichTextMarkup.h"

#include <QHash>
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

bool needsEscaping(QChar c)
{
    switch (c.unicode()) {
    case u'&':
    case u'<':
    case u'>':
    case u'"':
    case u'\r':
        return true;
    default:
        return false;
    }
}

// Text content of the markup: the characters that markup would read are escaped, and every
// line ending becomes "\n" (the rich-text reader would turn "\r\n" into two breaks).
void appendEscaped(QString &markup, QStringView text)
{
    qsizetype plainStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!needsEscaping(c)) continue;
        markup += text.sliced(plainStart, i - plainStart);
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
        default:
            markup += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        }
        plainStart = i + 1;
    }
    markup += text.sliced(plainStart);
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

QString spanOpening(const QString &css)
{
    return u"<span style=\""_s + css + u"\">"_s;
}

constexpr QStringView spanClosing = u"</span>";

} // namespace

StyledTextMarkup::StyledTextMarkup(const TextRunAppearance &appearance)
{
    QString base = u"white-space:pre-wrap;font-size:%1;font-weight:%2;color:%3"_s.arg(
        cssPixelSize(appearance.fontSize),
        QString::number(appearance.forceBold ? boldWeight : regularWeight),
        cssColor(appearance.baseColor));
    if (!appearance.fontFamily.isEmpty())
        base += u";font-family:"_s + cssFamily(appearance.fontFamily);
    m_open = spanOpening(base);

    QString code = u"font-weight:%1;font-size:%2;color:%3;background-color:%4"_s.arg(
        QString::number(semiboldWeight),
        cssPixelSize(qMax(appearance.fontSize - codeSizeReduction, smallestCodeSize)),
        cssColor(appearance.accentColor),
        withOpacity(appearance.accentColor, codeBackgroundOpacity));
    if (!appearance.monospaceFamily.isEmpty())
        code += u";font-family:"_s + cssFamily(appearance.monospaceFamily);
    m_codeOpen = spanOpening(code);

    m_strongOpen = spanOpening(u"font-weight:%1;color:%2;background-color:%3"_s.arg(
        QString::number(heavyWeight), cssColor(appearance.boldColor),
        withOpacity(appearance.accentColor, strongBackgroundOpacity)));
    m_emphasisOpen = spanOpening(u"font-weight:%1;font-style:italic"_s.arg(mediumWeight));
}

QString StyledTextMarkup::markup(const QList<StyledRun> &runs) const
{
    qsizetype textSize = 0;
    for (const StyledRun &run : runs)
        textSize += run.text.size();
    QString markup;
    markup.reserve(m_open.size() + textSize + runs.size() * m_codeOpen.size() + 16);
    markup += m_open;
    for (const StyledRun &run : runs) {
        const QString *opening = nullptr;
        switch (run.style) {
        case InlineStyle::code:
            opening = &m_codeOpen;
            break;
        case InlineStyle::strong:
            opening = &m_strongOpen;
            break;
        case InlineStyle::emphasis:
            opening = &m_emphasisOpen;
            break;
        case InlineStyle::plain:
            break;
        }
        if (opening) markup += *opening;
        appendEscaped(markup, run.text);
        if (opening) markup += spanClosing;
    }
    markup += spanClosing;
    return markup;
}

QString StyledTextMarkup::formattedText(const QString &text) const
{
    return markup(styleTextRun(text));
}

QString styledRunsMarkup(const QList<StyledRun> &runs, const TextRunAppearance &appearance)
{
    return StyledTextMarkup(appearance).markup(runs);
}

QString formattedTextMarkup(const QString &text, const TextRunAppearance &appearance)
{
    return StyledTextMarkup(appearance).formattedText(text);
}

QString coloredRunsMarkup(const QList<ColoredRun> &runs)
{
    constexpr qsizetype openingSize = 32;
    qsizetype textSize = 0;
    for (const ColoredRun &run : runs)
        textSize += run.text.size();
    QString markup;
    markup.reserve(textSize + (runs.size() + 1) * openingSize);
    markup += u"<span style=\"white-space:pre\">";
    // Runs come in a handful of colours.
    QHash<QRgb, QString> openings;
    for (const ColoredRun &run : runs) {
        QString &opening = openings[run.color.rgba()];
        if (opening.isEmpty()) opening = spanOpening(u"color:"_s + cssColor(run.color));
        markup += opening;
        appendEscaped(markup, run.text);
        markup += spanClosing;
    }
    markup += spanClosing;
    return markup;
}
