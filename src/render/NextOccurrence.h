#pragma once

#include <QStringView>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

// The occurrences of a needle in a text, found left to right only as far as asked, so that
// asking for the next one after each of many positions costs one pass over the text.
class NextOccurrence {
public:
    NextOccurrence(QStringView text, QStringView needle) : m_text(text), m_needle(needle) {}

    // The first occurrence starting at or after `position`.
    std::optional<qsizetype> from(qsizetype position)
    {
        if (m_scanned == m_text.size() && (m_found.empty() || m_found.back() < position))
            return std::nullopt; // the common case of an unclosed form
        return search(position);
    }

private:
    std::optional<qsizetype> search(qsizetype position);
    qsizetype indexOfNeedle(qsizetype from) const;

    QStringView m_text;
    QStringView m_needle;
    std::vector<qsizetype> m_found; // every occurrence before m_scanned, in order
    qsizetype m_scanned = 0;
};

// Whether a character occurs at or after a position, the first occurrence found kept, so that
// asking at positions in order costs one pass over the text.
class LaterCharacter {
public:
    LaterCharacter(QStringView text, QChar c) : m_text(text), m_character(c) {}

    bool occursFrom(qsizetype position)
    {
        if (position < m_from || (m_found >= 0 && m_found < position)) {
            m_from = position;
            m_found = search(position);
        }
        return m_found >= 0 && m_found >= position;
    }

private:
    // A few characters by a plain loop, as where the character is common a call per occurrence
    // costs more, then the library's vector search.
    qsizetype search(qsizetype position) const
    {
        constexpr qsizetype nearby = 16;
        const qsizetype nearEnd = std::min(position + nearby, m_text.size());
        for (qsizetype i = position; i < nearEnd; ++i) {
            if (m_text[i] == m_character) return i;
        }
        return nearEnd == m_text.size() ? -1 : m_text.indexOf(m_character, nearEnd);
    }

    QStringView m_text;
    QChar m_character;
    // m_found is the first occurrence at or after m_from, or -1; nothing is searched yet.
    qsizetype m_from = std::numeric_limits<qsizetype>::max();
    qsizetype m_found = -1;
};
