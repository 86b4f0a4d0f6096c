#include "AngleBracketScanner.h"

#include "TextCharacters.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace {

constexpr qsizetype longestSchemeTail = 31; // a scheme is 2 to 32 characters
constexpr qsizetype longestDomainLabel = 63;

// The ASCII character classes of the forms, one bit each, looked up in a table.
enum CharacterClass : std::uint8_t {
    letter = 1 << 0,
    digit = 1 << 1,
    schemeSymbol = 1 << 2,    // "+", ".", "-"
    emailSymbol = 1 << 3,     // the other characters of an email's local part
    tagNameSymbol = 1 << 4,   // "-"
    attributeStart = 1 << 5,  // "_", ":"
    attributeSymbol = 1 << 6, // "_", ".", ":", "-"
    htmlWhitespace = 1 << 7,  // what "\s" matches: ASCII whitespace, vertical tab included
};

constexpr std::array<std::uint8_t, 128> characterClasses = [] {
    std::array<std::uint8_t, 128> classes{};
    for (char16_t c = u'a'; c <= u'z'; ++c)
        classes[c] |= letter;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        classes[c] |= letter;
    for (char16_t c = u'0'; c <= u'9'; ++c)
        classes[c] |= digit;
    for (char16_t c : std::u16string_view(u"+.-"))
        classes[c] |= schemeSymbol;
    for (char16_t c : std::u16string_view(u".!#$%&'*+/=?^_`{|}~-"))
        classes[c] |= emailSymbol;
    classes[u'-'] |= tagNameSymbol;
    for (char16_t c : std::u16string_view(u"_:"))
        classes[c] |= attributeStart;
    for (char16_t c : std::u16string_view(u"_.:-"))
        classes[c] |= attributeSymbol;
    for (char16_t c : std::u16string_view(u" \t\n\v\f\r"))
        classes[c] |= htmlWhitespace;
    return classes;
}();

bool isIn(char16_t c, std::uint8_t classes)
{
    return c < characterClasses.size() && (characterClasses[c] & classes) != 0;
}

bool isAsciiLetter(char16_t c)
{
    return isIn(c, letter);
}

bool isAsciiAlphanumeric(char16_t c)
{
    return isIn(c, letter | digit);
}

bool isHtmlWhitespace(char16_t c)
{
    return isIn(c, htmlWhitespace);
}

bool isSchemeCharacter(char16_t c)
{
    return isIn(c, letter | digit | schemeSymbol);
}

bool isEmailLocalCharacter(char16_t c)
{
    return isIn(c, letter | digit | emailSymbol);
}

bool isTagNameCharacter(char16_t c)
{
    return isIn(c, letter | digit | tagNameSymbol);
}

bool isAttributeNameStart(char16_t c)
{
    return isIn(c, letter | attributeStart);
}

bool isAttributeNameCharacter(char16_t c)
{
    return isIn(c, letter | digit | attributeSymbol);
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

// Where the rest of the text is valid UTF-16: the forms were once found by regular
// expressions, whose engine matched nothing before a lone surrogate, and so it stays.
qsizetype validToEndFrom(QStringView text)
{
    if (!TextCharacters::hasSurrogates(text)) return 0;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text[i];
        const bool lone =
            (c.isHighSurrogate() && (i + 1 == text.size() || !text[i + 1].isLowSurrogate())) ||
            (c.isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate()));
        if (lone) return i + 1;
    }
    return 0;
}

} // namespace

AngleBracketScanner::AngleBracketScanner(QStringView text)
    : m_text(text), m_validFrom(validToEndFrom(text)), m_closingAngles(text, u'>'),
      m_doubleQuotes(text, u'"'), m_singleQuotes(text, u'\''),
      m_commentEnd(text, u"-->", m_closingAngles),
      m_processingInstructionEnd(text, u"?>", m_closingAngles),
      m_cdataEnd(text, u"]]>", m_closingAngles), m_declarationEnd(text, u">", m_closingAngles),
      m_doubleQuote(text, u"\"", m_doubleQuotes), m_singleQuote(text, u"'", m_singleQuotes)
{
}

std::optional<AngleBracketScanner::Match> AngleBracketScanner::matchAt(qsizetype position)
{
    if (position < m_validFrom) return std::nullopt;
    // Every form goes on with a letter or a character of an email's local part, and ends with
    // a ">".
    if (!isEmailLocalCharacter(at(position + 1))) return std::nullopt;
    if (isExhaustedFrom(position)) return std::nullopt;
    // Both autolinks start with a run of an email's local characters, among which are a
    // scheme's: what ends the run tells which of them may follow.
    qsizetype runEnd = position + 1;
    while (isEmailLocalCharacter(at(runEnd)))
        ++runEnd;
    std::optional<qsizetype> end;
    if (at(runEnd) == u':')
        end = uriAutolinkEnd(position);
    else if (at(runEnd) == u'@')
        end = emailAutolinkEnd(position);
    if (end) return Match{position + 1, *end - 1, *end};
    end = rawHtmlEnd(position);
    if (end) return Match{position, *end, *end};
    return std::nullopt;
}

bool AngleBracketScanner::isExhaustedFrom(qsizetype position)
{
    // The shortest form is "<", a character and ">".
    return m_closingAngles.last() < position + 2;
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
