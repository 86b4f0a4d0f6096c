#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Request times in milliseconds, gathered from many clients.
class Latencies {
public:
    void add(double ms) { m_ms.push_back(ms); }
    void add(const Latencies &other) { m_ms.insert(m_ms.end(), other.m_ms.begin(), other.m_ms.end()); }
    std::size_t count() const { return m_ms.size(); }

    // The time that `fraction` of the requests took at most (0 when there were none).
    double percentile(double fraction)
    {
        if (m_ms.empty()) return 0;
        const auto at = m_ms.begin() + std::ptrdiff_t(double(m_ms.size() - 1) * fraction);
        std::nth_element(m_ms.begin(), at, m_ms.end());
        return *at;
    }
    double max() const { return m_ms.empty() ? 0 : *std::max_element(m_ms.begin(), m_ms.end()); }

private:
    std::vector<double> m_ms;
};
