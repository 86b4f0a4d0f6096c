#include "NextOccurrence.h"

#include <algorithm>

// A few characters by a plain loop, as where the character is common a call per occurrence
// costs more, then the library's vector search.
qsizetype CharacterPositions::indexFrom(qsizetype position) const
{
    constexpr qsizetype nearby = 16;
    const qsizetype nearEnd = std::min(position + nearby, m_text.size());
    for (qsizetype i = position; i < nearEnd; ++i) {
        if (m_text[i] == m_character) return i;
    }
    return nearEnd == m_text.size() ? -1 : m_text.indexOf(m_character, nearEnd);
}

const std::vector<qsizetype> &CharacterPositions::all()
{
    if (!m_allFound) {
        // To the first by the vector search, where there is none the common case; then a loop.
        m_allFound = true;
        const qsizetype first = m_text.indexOf(m_character);
        if (first < 0) return m_all;
        const char16_t *const begin = m_text.utf16();
        const char16_t *const end = begin + m_text.size();
        const char16_t wanted = m_character.unicode();
        for (const char16_t *c = begin + first; c < end; ++c) {
            if (*c == wanted) m_all.push_back(c - begin);
        }
    }
    return m_all;
}

qsizetype CharacterPositions::last()
{
    if (m_last == notFoundYet) {
        if (m_allFound) {
            m_last = m_all.empty() ? -1 : m_all.back();
        } else {
            // Searched forward first: where there is none, that is the faster search.
            const qsizetype first = indexFrom(0);
            m_last = first;
            for (qsizetype i = m_text.size() - 1; first >= 0 && i > first; --i) {
                if (m_text[i] == m_character) {
                    m_last = i;
                    break;
                }
            }
        }
    }
    return m_last;
}

qsizetype NextOccurrence::indexOfNeedle(qsizetype from)
{
    const qsizetype before = m_needle.size() - 1;
    const std::vector<qsizetype> &ends = m_lastCharacters.all();
    while (m_candidate < ends.size() && ends[m_candidate] < from + before)
        ++m_candidate;
    for (; m_candidate < ends.size(); ++m_candidate) {
        const qsizetype start = ends[m_candidate] - before;
        if (std::equal(m_needle.begin(), m_needle.end() - 1, m_text.begin() + start)) return start;
    }
    return -1;
}

std::optional<qsizetype> NextOccurrence::search(qsizetype position)
{
    while ((m_found.empty() || m_found.back() < position) && m_scanned < m_text.size()) {
        const qsizetype found = indexOfNeedle(m_scanned);
        if (found < 0) {
            m_scanned = m_text.size();
            break;
        }
        m_found.push_back(found);
        m_scanned = found + 1; // occurrences may overlap
    }
    const auto next = std::lower_bound(m_found.begin(), m_found.end(), position);
    if (next == m_found.end()) return std::nullopt;
    return *next;
}
