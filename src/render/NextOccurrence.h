#pragma once

#include <QStringView>

#include <optional>
#include <vector>

// Where one character is in a text: the last occurrence, or every one, each found in one pass
// when first asked for.
class CharacterPositions {
public:
    CharacterPositions(QStringView text, QChar c) : m_text(text), m_character(c) {}

    // In order.
    const std::vector<qsizetype> &all();
    // -1 when there is none.
    qsizetype last();

private:
    qsizetype indexFrom(qsizetype position) const;

    QStringView m_text;
    QChar m_character;
    std::vector<qsizetype> m_all;
    bool m_allFound = false;
    static constexpr qsizetype notFoundYet = -2;
    qsizetype m_last = notFoundYet;
};

// The occurrences of a needle in a text, found left to right only as far as asked, so that
// asking for the next one after each of many positions costs one pass over the text. The
// needle is found by way of its last character, whose positions may serve other needles too:
// the needles are closers, and their last characters are the rarer.
class NextOccurrence {
public:
    NextOccurrence(QStringView text, QStringView needle, CharacterPositions &lastCharacters)
        : m_text(text), m_needle(needle), m_lastCharacters(lastCharacters)
    {
    }

    // The first occurrence starting at or after `position`.
    std::optional<qsizetype> from(qsizetype position)
    {
        if (m_scanned == m_text.size() && (m_found.empty() || m_found.back() < position))
            return std::nullopt; // the common case of an unclosed form
        return search(position);
    }

private:
    std::optional<qsizetype> search(qsizetype position);
    // Asked for at positions that never decrease.
    qsizetype indexOfNeedle(qsizetype from);

    QStringView m_text;
    QStringView m_needle;
    CharacterPositions &m_lastCharacters;
    std::size_t m_candidate = 0;    // into m_lastCharacters.all(): the first not yet passed
    std::vector<qsizetype> m_found; // every occurrence before m_scanned, in order
    qsizetype m_scanned = 0;
};
