#pragma once

#include <QStringView>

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
