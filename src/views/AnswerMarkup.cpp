/*
 * Turns answer text into rich-text strings: a text run goes through a StyledTextMarkup picked by
 * its appearance, while code and diagrams are coloured afresh on each call and keep nothing.
 */
#include "AnswerMarkup.h"

#include "render/RichTextMarkup.h"
#include "render/SyntaxHighlight.h"

namespace {
// Font sizes times text kinds: a handful; the cap only guards against a runaway.
constexpr std::size_t kMaxKeptAppearances = 64;
} // namespace

AnswerMarkup::AnswerMarkup(QObject *parent) : QObject(parent) {}

AnswerMarkup::~AnswerMarkup() = default;

const StyledTextMarkup &AnswerMarkup::markupFor(const TextRunAppearance &appearance)
{
    // The whole appearance is compared, so a run differing in one field gets its own entry.
    for (const auto &[kept, markup] : m_markups)
        if (kept == appearance) return *markup;
    // Entries leave in order of arrival, not of use: with 64 kept, a 65th appearance pushes out
    // the oldest. The returned reference lasts only as long as its entry, so it must not be
    // stored.
    if (m_markups.size() >= kMaxKeptAppearances) m_markups.erase(m_markups.begin());
    m_markups.emplace_back(appearance, std::make_unique<StyledTextMarkup>(appearance));
    return *m_markups.back().second;
}

QString AnswerMarkup::formatted(const QString &text, double fontSize, const QColor &baseColor,
                                const QColor &boldColor, const QColor &accentColor, bool forceBold,
                                const QString &fontFamily, const QString &monospaceFamily)
{
    return markupFor({fontSize, baseColor, boldColor, accentColor, forceBold, fontFamily,
                      monospaceFamily})
        .formattedText(text);
}

QString AnswerMarkup::code(const QString &code)
{
    return coloredTextMarkup(code, codeColoring(code));
}

QString AnswerMarkup::diagram(const QString &content, const QColor &labelColor,
                              const QColor &accentColor)
{
    return coloredTextMarkup(content, diagramColoring(content, labelColor, accentColor));
}
