#include "NextOccurrence.h"

#include <algorithm>

// By way of the much faster search for one character: the last, as the needles are closers
// and their last characters are the rarer.
qsizetype NextOccurrence::indexOfNeedle(qsizetype from) const
{
    const qsizetype before = m_needle.size() - 1;
    for (qsizetype last = m_text.indexOf(m_needle.back(), from + before); last >= 0;
         last = m_text.indexOf(m_needle.back(), last + 1)) {
        if (m_text.sliced(last - before, before) == m_needle.first(before)) return last - before;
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
