#include "NextOccurrence.h"

#include <algorithm>

// By way of the last character, as the needles are closers and their last characters are the
// rarer; found by a plain loop, as where they are common a call per occurrence costs more.
qsizetype NextOccurrence::indexOfNeedle(qsizetype from) const
{
    const qsizetype before = m_needle.size() - 1;
    const QChar last = m_needle.back();
    const QChar *const begin = m_text.begin();
    for (const QChar *c = begin + from + before; c < m_text.end(); ++c) {
        c = std::find(c, m_text.end(), last);
        if (c == m_text.end()) break;
        if (std::equal(m_needle.begin(), m_needle.end() - 1, c - before)) return c - begin - before;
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
