#pragma once

#include "NextOccurrence.h"

#include <QStringView>

#include <optional>

// What may start at a "<" of inline text, by the CommonMark rules: a URI or email autolink,
// or raw HTML (open and closing tags, comments, processing instructions, declarations and
// CDATA sections). Each form is recognised in time proportional to its length, and the
// closers that unclosed forms look for are searched once per text, so any text costs time
// linear in its length.
class AngleBracketScanner {
public:
    explicit AngleBracketScanner(QStringView text);

    struct Match {
        qsizetype shownStart; // an autolink shows its address, raw HTML all of it
        qsizetype shownEnd;
        qsizetype end;
        friend bool operator==(const Match &, const Match &) = default;
    };
    // Given that text[position] is "<".
    std::optional<Match> matchAt(qsizetype position);
    // Whether no form can start at `position` or after it.
    bool isExhaustedFrom(qsizetype position);

private:
    char16_t at(qsizetype position) const
    {
        return position < m_text.size() ? m_text[position].unicode() : u'\0';
    }
    qsizetype skipWhitespace(qsizetype position) const;
    std::optional<qsizetype> uriAutolinkEnd(qsizetype position) const;
    std::optional<qsizetype> emailAutolinkEnd(qsizetype position) const;
    std::optional<qsizetype> rawHtmlEnd(qsizetype position);
    std::optional<qsizetype> openTagEnd(qsizetype position);
    std::optional<qsizetype> attributeValueEnd(qsizetype position);
    std::optional<qsizetype> closingTagEnd(qsizetype position) const;
    // The end of `closer` at or after `from`.
    static std::optional<qsizetype> endOf(NextOccurrence &closer, qsizetype from,
                                          qsizetype closerLength);

    QStringView m_text;
    qsizetype m_validFrom;
    CharacterPositions m_closingAngles; // every form ends with a ">", and so do most closers
    CharacterPositions m_doubleQuotes;
    CharacterPositions m_singleQuotes;
    NextOccurrence m_commentEnd;
    NextOccurrence m_processingInstructionEnd;
    NextOccurrence m_cdataEnd;
    NextOccurrence m_declarationEnd;
    NextOccurrence m_doubleQuote;
    NextOccurrence m_singleQuote;
};
