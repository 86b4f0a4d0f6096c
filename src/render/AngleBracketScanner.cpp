#include "AngleBracketScanner.h"

namespace {

constexpr qsizetype longestSchemeTail = 31; // a scheme is 2 to 32 characters
constexpr qsizetype longestDomainLabel = 63;

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool isAsciiAlphanumeric(char16_t c)
{
    return isAsciiLetter(c) || isAsciiDigit(c);
}

// What "\s" matches in the HTML forms: ASCII whitespace, vertical tab included.
bool isHtmlWhitespace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool isSchemeCharacter(char16_t c)
{
    return isAsciiAlphanumeric(c) || c == u'+' || c == u'.' || c == u'-';
}

bool isEmailLocalCharacter(char16_t c)
{
    switch (c) {
    case u'.':
    case u'!':
    case u'#':
    case u'$':
    case u'%':
    case u'&':
    case u'\'':
    case u'*':
    case u'+':
    case u'/':
    case u'=':
    case u'?':
    case u'^':
    case u'_':
    case u'`':
    case u'{':
    case u'|':
    case u'}':
    case u'~':
    case u'-':
        return true;
    default:
        return isAsciiAlphanumeric(c);
    }
}

bool isTagNameCharacter(char16_t c)
{
    return isAsciiAlphanumeric(c) || c == u'-';
}

bool isAttributeNameStart(char16_t c)
{
    return isAsciiLetter(c) || c == u'_' || c == u':';
}

bool isAttributeNameCharacter(char16_t c)
{
    return isAsciiAlphanumeric(c) || c == u'_' || c == u'.' || c == u':' || c == u'-';
}

bool isUnquotedValueCharacter(char16_t c)
{
    switch (c) {
    case u'"':
    case u'\'':
    case u'=':
    case u'<':
    case u'>':
    case u'`':
        return false;
    default:
        return c > u' ';
    }
}

} // namespace

AngleBracketScanner::AngleBracketScanner(QStringView text)
    : m_text(text), m_commentEnd(text, u"-->"), m_processingInstructionEnd(text, u"?>"),
      m_cdataEnd(text, u"]]>"), m_declarationEnd(text, u">"), m_doubleQuote(text, u"\""),
      m_singleQuote(text, u"'")
{
}

std::optional<AngleBracketScanner::Match> AngleBracketScanner::matchAt(qsizetype position)
{
    for (const auto autolinkEnd :
         {&AngleBracketScanner::uriAutolinkEnd, &AngleBracketScanner::emailAutolinkEnd}) {
        if (const std::optional<qsizetype> end = (this->*autolinkEnd)(position))
            return Match{position + 1, *end - 1, *end};
    }
    if (const std::optional<qsizetype> end = rawHtmlEnd(position))
        return Match{position, *end, *end};
    return std::nullopt;
}

qsizetype AngleBracketScanner::skipWhitespace(qsizetype position) const
{
    while (isHtmlWhitespace(at(position)))
        ++position;
    return position;
}

std::optional<qsizetype> AngleBracketScanner::endOf(NextOccurrence &closer, qsizetype from,
                                                    qsizetype closerLength)
{
    const std::optional<qsizetype> found = closer.from(from);
    if (!found) return std::nullopt;
    return *found + closerLength;
}

// "<" scheme ":" characters other than controls, spaces, "<" and ">", then ">".
std::optional<qsizetype> AngleBracketScanner::uriAutolinkEnd(qsizetype position) const
{
    qsizetype q = position + 1;
    if (!isAsciiLetter(at(q))) return std::nullopt;
    const qsizetype tailStart = ++q;
    while (isSchemeCharacter(at(q)))
        ++q;
    const qsizetype tail = q - tailStart;
    if (tail < 1 || tail > longestSchemeTail || at(q) != u':') return std::nullopt;
    ++q;
    while (q < m_text.size() && at(q) > u' ' && at(q) != u'<' && at(q) != u'>')
        ++q;
    if (at(q) != u'>') return std::nullopt;
    return q + 1;
}

// "<" local part "@" domain labels joined by "." ">"; each label 1 to 63 letters, digits
// and hyphens, not starting or ending with a hyphen.
std::optional<qsizetype> AngleBracketScanner::emailAutolinkEnd(qsizetype position) const
{
    qsizetype q = position + 1;
    while (isEmailLocalCharacter(at(q)))
        ++q;
    if (q == position + 1 || at(q) != u'@') return std::nullopt;
    while (true) {
        const qsizetype labelStart = ++q; // past "@" or "."
        if (!isAsciiAlphanumeric(at(q))) return std::nullopt;
        while (isTagNameCharacter(at(q)))
            ++q;
        if (q - labelStart > longestDomainLabel || at(q - 1) == u'-') return std::nullopt;
        if (at(q) == u'>') return q + 1;
        if (at(q) != u'.') return std::nullopt;
    }
}

std::optional<qsizetype> AngleBracketScanner::rawHtmlEnd(qsizetype position)
{
    const char16_t next = at(position + 1);
    if (isAsciiLetter(next)) return openTagEnd(position + 1);
    if (next == u'/') return closingTagEnd(position + 2);
    if (next == u'?') return endOf(m_processingInstructionEnd, position + 2, 2);
    if (next != u'!') return std::nullopt;
    const qsizetype q = position + 2;
    if (at(q) == u'-' && at(q + 1) == u'-') {
        if (at(q + 2) == u'>') return q + 3;
        if (at(q + 2) == u'-' && at(q + 3) == u'>') return q + 4;
        return endOf(m_commentEnd, q + 2, 3);
    }
    if (isAsciiLetter(at(q))) return endOf(m_declarationEnd, q + 1, 1);
    if (m_text.sliced(q).startsWith(u"[CDATA[")) return endOf(m_cdataEnd, q + 7, 3);
    return std::nullopt;
}

// Tag name, attributes (each after whitespace, with an optional value after "="), optional
// whitespace, optional "/", ">". Each part is the longest it can be: no shorter choice could
// let the rest match.
std::optional<qsizetype> AngleBracketScanner::openTagEnd(qsizetype position)
{
    qsizetype q = position + 1;
    while (isTagNameCharacter(at(q)))
        ++q;
    while (true) {
        const qsizetype nameStart = skipWhitespace(q);
        if (nameStart == q || !isAttributeNameStart(at(nameStart))) break;
        q = nameStart + 1;
        while (isAttributeNameCharacter(at(q)))
            ++q;
        const qsizetype equals = skipWhitespace(q);
        if (at(equals) != u'=') continue;
        const std::optional<qsizetype> valueEnd = attributeValueEnd(skipWhitespace(equals + 1));
        if (!valueEnd) return std::nullopt; // the "=" fits nothing else
        q = *valueEnd;
    }
    q = skipWhitespace(q);
    if (at(q) == u'/') ++q;
    if (at(q) != u'>') return std::nullopt;
    return q + 1;
}

std::optional<qsizetype> AngleBracketScanner::attributeValueEnd(qsizetype position)
{
    const char16_t open = at(position);
    if (open == u'"') return endOf(m_doubleQuote, position + 1, 1);
    if (open == u'\'') return endOf(m_singleQuote, position + 1, 1);
    qsizetype q = position;
    while (q < m_text.size() && isUnquotedValueCharacter(at(q)))
        ++q;
    if (q == position) return std::nullopt;
    return q;
}

// After "</": tag name, optional whitespace, ">".
std::optional<qsizetype> AngleBracketScanner::closingTagEnd(qsizetype position) const
{
    if (!isAsciiLetter(at(position))) return std::nullopt;
    qsizetype q = position + 1;
    while (isTagNameCharacter(at(q)))
        ++q;
    q = skipWhitespace(q);
    if (at(q) != u'>') return std::nullopt;
    return q + 1;
}
