/*
 * Trimming narrows a view from both ends without copying, so each result points into the caller's
 * text. Counting and boundary tests look at plain code units first and run QTextBoundaryFinder
 * only where those cannot settle the answer.
 */
#include "TextCharacters.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace TextCharacters {

namespace {

// Below U+0300 there are no combining marks, Hangul jamo, prepended or emoji characters, so
// between two such code units the only place without a boundary is inside CR LF.
constexpr char16_t firstCombiningMark = 0x0300;

bool isSimpleUnit(QChar c)
{
    return c.unicode() < firstCombiningMark;
}

template <typename Predicate> QStringView trimmedBy(QStringView text, Predicate shouldTrim)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Text made up wholly of trimmed characters meets the end here, leaving an empty view and
    // nothing for the second loop.
    while (begin < end && shouldTrim(text[begin]))
        ++begin;
    while (end > begin && shouldTrim(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

QStringView trimmed(QStringView text)
{
    return trimmedBy(text, isHorizontalSpace);
}

QStringView trimmedWithLineBreaks(QStringView text)
{
    return trimmedBy(text, [](QChar c) { return isHorizontalSpace(c) || isLineBreak(c); });
}

QStringView trimmedOfLineBreaks(QStringView text)
{
    return trimmedBy(text, isLineBreak);
}

bool hasSurrogates(QStringView text)
{
    // Eight units at a time in a vector register, where the compiler has them.
    using Units = std::uint16_t __attribute__((vector_size(16)));
    constexpr qsizetype lanes = sizeof(Units) / sizeof(std::uint16_t);
    const char16_t *units = text.utf16();
    const char16_t *const end = units + text.size();
    for (; end - units >= lanes; units += lanes) {
        Units block;
        std::memcpy(&block, units, sizeof block);
        // Surrogates, U+D800 to U+DFFF, share their top five bits: 0xDC00 masks to 0xD800, but
        // 0xE000 stays 0xE000. A matching lane becomes all ones, others zero.
        const auto surrogate = (block & 0xF800) == 0xD800;
        std::uint64_t halves[2];
        std::memcpy(halves, &surrogate, sizeof halves);
        if ((halves[0] | halves[1]) != 0) return true;
    }
    // Fewer than eight units are left for this check.
    return std::any_of(units, end, [](char16_t u) { return QChar::isSurrogate(u); });
}

bool isCharacterBoundary(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size()) return true;
    const QChar before = text[position - 1];
    const QChar after = text[position];
    // An "e" before U+0301 fails this test and goes to the finder, which reports no boundary
    // between them.
    if (isSimpleUnit(before) && isSimpleUnit(after)) return !(before == u'\r' && after == u'\n');
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

qsizetype characterCount(QStringView text)
{
    bool simple = true;
    // CR LF ends the shortcut because it is one character in two units: "a\r\nb" has four units
    // but three characters.
    for (qsizetype i = 0; i < text.size() && simple; ++i)
        simple = isSimpleUnit(text[i]) &&
                 !(text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n');
    if (simple) return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool startsWithCharacters(QStringView text, QStringView prefix)
{
    // Matching units are not enough: "e" begins "e" plus U+0301 but ends inside that character.
    return text.startsWith(prefix) && isCharacterBoundary(text, prefix.size());
}

} // namespace TextCharacters
