/*
 * Builds rich-text markup in three ways: from runs already styled, from raw text that InlineStyler
 * styles while writing, and from text with a palette index per code unit. Each wraps its output in
 * one outer span and writes through a MarkupWriter sized by an estimate. The span openings are
 * made beforehand, held by a StyledTextMarkup or cached per thread by colour, so that writing a
 * run copies an opening, the escaped text and a closing.
 */
#include "RichTextMarkup.h"

#include "MarkupWriter.h"

#include <QHash>
#include <QVarLengthArray>
#include <QtMath>

#include <algorithm>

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

QString cssColor(const QColor &color)
{
    // Alpha comes first, the order Qt reads: opaque red is #ffff0000, where web CSS would put
    // alpha last.
    return color.name(QColor::HexArgb);
}

QString withOpacity(QColor color, double opacity)
{
    // Scales the colour's own alpha rather than replacing it: 0.5 with an opacity of 0.1 becomes
    // 0.05.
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
    // The css goes in as it is, so it must hold no double quote.
    return u"<span style=\""_s + css + u"\">"_s;
}

constexpr QStringView spanClosing = u"</span>";

// Runs come in a handful of colours, so their openings are made once per thread.
const QString &colorOpening(const QColor &color)
{
    constexpr qsizetype enoughColors = 64; // a bound, should colours ever vary freely
    thread_local QHash<QRgb, QString> openings;
    // Cleared before the lookup, since the reference returned points into the table; it holds only
    // until the next call, which may clear or rehash the table.
    if (openings.size() > enoughColors) openings.clear();
    QString &opening = openings[color.rgba()];
    if (opening.isEmpty()) opening = spanOpening(u"color:"_s + cssColor(color));
    return opening;
}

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

    // The size is reduced but kept at 10 or more: a base size of 9 gives 10px, larger than the
    // text around it.
    QString code = u"font-weight:%1;font-size:%2;color:%3;background-color:%4"_s.arg(
        QString::number(semiboldWeight),
        cssPixelSize(qMax(appearance.fontSize - codeSizeReduction, smallestCodeSize)),
        cssColor(appearance.accentColor),
        withOpacity(appearance.accentColor, codeBackgroundOpacity));
    // Without a family of its own, code inherits that of the base span it is nested in.
    if (!appearance.monospaceFamily.isEmpty())
        code += u";font-family:"_s + cssFamily(appearance.monospaceFamily);
    m_codeOpen = spanOpening(code);

    m_strongOpen = spanOpening(u"font-weight:%1;color:%2;background-color:%3"_s.arg(
        QString::number(heavyWeight), cssColor(appearance.boldColor),
        withOpacity(appearance.accentColor, strongBackgroundOpacity)));
    m_emphasisOpen = spanOpening(u"font-weight:%1;font-style:italic"_s.arg(mediumWeight));
}

const QString *StyledTextMarkup::openingOf(InlineStyle style) const
{
    // The pointers lead into this object's members; null means the run needs no span beyond the
    // base one.
    switch (style) {
    case InlineStyle::code:
        return &m_codeOpen;
    case InlineStyle::strong:
        return &m_strongOpen;
    case InlineStyle::emphasis:
        return &m_emphasisOpen;
    case InlineStyle::plain:
        break;
    }
    return nullptr;
}

QString StyledTextMarkup::markup(const QList<StyledRun> &runs) const
{
    qsizetype textSize = 0;
    for (const StyledRun &run : runs)
        textSize += run.text.size();
    QString markup;
    {
        // The inner block ends the writer, whose destructor cuts the string to what was written,
        // before the string is returned.
        MarkupWriter writer(markup, expectedSize(textSize, runs.size()));
        writer.append(m_open);
        for (const StyledRun &run : runs) {
            const QString *opening = openingOf(run.style);
            if (opening) writer.append(*opening);
            writer.appendEscaped(run.text);
            if (opening) writer.append(spanClosing);
        }
        writer.append(spanClosing);
    }
    return markup;
}

QString StyledTextMarkup::formattedText(const QString &text) const
{
    // One per thread: the views style on theirs, the fuzzer and tests on theirs.
    thread_local InlineStyler styler;
    const StyleTags tags{m_codeOpen, m_strongOpen, m_emphasisOpen, spanClosing};
    QString markup;
    {
        constexpr qsizetype slack = 16;
        MarkupWriter writer(markup, m_open.size() + text.size() + spanClosing.size() + slack);
        writer.append(m_open);
        styler.writeMarkup(text, tags, writer);
        writer.append(spanClosing);
    }
    return markup;
}

qsizetype StyledTextMarkup::expectedSize(qsizetype textSize, qsizetype runCount) const
{
    constexpr qsizetype slack = 16;
    // An estimate that counts every run as code; longer markup makes the writer grow, and spare
    // room is cut off at the end.
    return m_open.size() + textSize + runCount * m_codeOpen.size() + slack;
}

QString styledRunsMarkup(const QList<StyledRun> &runs, const TextRunAppearance &appearance)
{
    return StyledTextMarkup(appearance).markup(runs);
}

QString formattedTextMarkup(const QString &text, const TextRunAppearance &appearance)
{
    return StyledTextMarkup(appearance).formattedText(text);
}

QString coloredTextMarkup(const QString &text, const TextColoring &coloring)
{
    constexpr qsizetype openingSize = 32;
    QVarLengthArray<QString, 8> openings; // shared copies: finding one may move the others
    for (const QColor &color : coloring.palette)
        openings.append(colorOpening(color));
    // There must be an index for each code unit of the text, each below the palette's size.
    const std::vector<quint8> &indexes = coloring.indexes;
    qsizetype runCount = text.isEmpty() ? 0 : 1;
    // Counts the colour changes: indexes 0 0 1 1 1 hold one, so there are two runs, and five
    // characters reserve 5 + 3 * 32 = 101 units, the outer span included.
    for (std::size_t i = 1; i < indexes.size(); ++i)
        runCount += indexes[i] != indexes[i - 1];
    QString markup;
    {
        MarkupWriter writer(markup, text.size() + (runCount + 1) * openingSize);
        writer.append(u"<span style=\"white-space:pre\">");
        qsizetype start = 0;
        for (qsizetype i = 1; i <= text.size(); ++i) {
            // Testing the size first keeps indexes[i] in bounds and lets the last run be written
            // at the end. With indexes 0 0 1 1 1, units 0 to 1 are written at i = 2 and units 2 to
            // 4 at i = 5; an empty text leaves just the outer span.
            if (i < text.size() && indexes[i] == indexes[start]) continue;
            writer.append(openings[indexes[start]]);
            writer.appendEscaped(QStringView(text).sliced(start, i - start));
            writer.append(spanClosing);
            start = i;
        }
        writer.append(spanClosing);
    }
    return markup;
}
