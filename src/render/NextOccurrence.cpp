#include "NextOccurrence.h"

#include <algorithm>

std::optional<qsizetype> NextOccurrence::from(qsizetype position)
{
    while ((m_found.empty() || m_found.back() < position) && m_scanned < m_text.size()) {
        const qsizetype found = m_text.indexOf(m_needle, m_scanned);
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
