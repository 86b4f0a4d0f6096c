/*
 * Finds where the next occurrence of a needle starts by looking up the positions of its last
 * character and comparing the characters before each. Those positions come from a list made once
 * per character; occurrences found are kept in order, so the scan over the text only moves forward
 * while queries may come at any position.
 */
#include "NextOccurrence.h"

#include <algorithm>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    if (m_allFound) return m_all;
    m_allFound = true;
    constexpr qsizetype expectedSpacing = 16; // room made at once, for the common closers
    m_all.reserve(std::size_t(m_text.size() / expectedSpacing));
    const char16_t *const begin = m_text.utf16();
    const char16_t *const end = begin + m_text.size();
    const char16_t wanted = m_character.unicode();
    const char16_t *c = begin;
#ifdef __SSE2__
    // Sixteen units at a time, one bit each for those that are the character.
    constexpr qsizetype block = 16;
    const __m128i pattern = _mm_set1_epi16(short(wanted));
    for (; end - c >= block; c += block) {
        const __m128i low =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c)), pattern);
        const __m128i high =
            _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 8)), pattern);
        // Packing narrows each 16-bit comparison result to a byte, and the mask takes one bit from
        // each, lowest first. Each turn clears the lowest set bit: 10010 gives offsets 1 and 4.
        for (unsigned bits = unsigned(_mm_movemask_epi8(_mm_packs_epi16(low, high))); bits != 0;
             bits &= bits - 1)
            m_all.push_back(c - begin + std::countr_zero(bits));
    }
#endif
    for (; c < end; ++c) {
        if (*c == wanted) m_all.push_back(c - begin);
    }
    return m_all;
}

qsizetype CharacterPositions::last()
{
    // The start value -2 differs from -1, so that the absence of the character is remembered too.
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
    // The needle must not be empty and must end in the character m_lastCharacters looks for. With
    // $$ in a$$$, before is 1 and the ends are 1, 2 and 3: from 0, end 1 fails as a is not $, and
    // end 2 gives start 1.
    const qsizetype before = m_needle.size() - 1;
    const std::vector<qsizetype> &ends = m_lastCharacters.all();
    while (m_candidate < ends.size() && ends[m_candidate] < from + before)
        ++m_candidate;
    // A hit leaves m_candidate on itself; the next call, asking from one position further, passes
    // it in the loop above.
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
            // Marks the text as exhausted, which lets from() answer without a search.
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
