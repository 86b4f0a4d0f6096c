#include "TextCharacters.h"

#include <QTextBoundaryFinder>

#include <algorithm>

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
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
}

bool isCharacterBoundary(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size()) return true;
    const QChar before = text[position - 1];
    const QChar after = text[position];
    if (isSimpleUnit(before) && isSimpleUnit(after)) return !(before == u'\r' && after == u'\n');
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    return finder.isAtBoundary();
}

qsizetype characterCount(QStringView text)
{
    bool simple = true;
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
    return text.startsWith(prefix) && isCharacterBoundary(text, prefix.size());
}

} // namespace TextCharacters
