#pragma once

#include <QStringView>

// Character-level helpers shared by the Markdown and LaTeX conversions. A "character" is a
// user-perceived character (extended grapheme cluster), so "•" or "e" plus a combining accent
// count as one.
namespace TextCharacters {

inline bool isHorizontalSpace(QChar c)
{
    return c == u' ' || c == u'\t';
}

// U+000A to U+000D, U+0085, U+2028 and U+2029.
inline bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

// Removes spaces and tabs at both ends.
QStringView trimmed(QStringView text);
// Removes spaces, tabs and line-break characters at both ends.
QStringView trimmedWithLineBreaks(QStringView text);
// Removes line-break characters at both ends, keeping spaces and tabs.
QStringView trimmedOfLineBreaks(QStringView text);

// Whether any code unit is half of a surrogate pair: text without one is valid UTF-16, and
// this is found faster than validity itself.
bool hasSurrogates(QStringView text);

// Whether a character boundary falls at code-unit position `position` of `text`.
bool isCharacterBoundary(QStringView text, qsizetype position);
qsizetype characterCount(QStringView text);
// Whether the first characters of `text` are exactly the characters of `prefix`.
bool startsWithCharacters(QStringView text, QStringView prefix);

// Calls `part` with each part of `text` between occurrences of `separator`, the parts
// QStringView::split gives, without making a list of them.
template <typename Part> void forEachPart(QStringView text, QStringView separator, Part part)
{
    qsizetype start = 0;
    for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, start)) {
        part(text.sliced(start, at - start));
        start = at + separator.size();
    }
    part(text.sliced(start));
}

} // namespace TextCharacters
