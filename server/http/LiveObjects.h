#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

// Weak references to objects that keep themselves alive through their pending work, so
// whoever stops that work can still reach each of them. Gone ones are swept out as
// more are added, in time proportional to the number added.
template <class T> class LiveObjects {
public:
    void add(const std::shared_ptr<T> &object)
    {
        std::lock_guard lock(m_mutex);
        if (m_objects.size() >= m_sweepAt) {
            std::erase_if(m_objects, [](const std::weak_ptr<T> &weak) { return weak.expired(); });
            m_sweepAt = std::max(kFirstSweep, 2 * m_objects.size());
        }
        m_objects.push_back(object);
    }

    // The ones still alive, forgotten here.
    std::vector<std::shared_ptr<T>> take()
    {
        std::vector<std::weak_ptr<T>> objects;
        {
            std::lock_guard lock(m_mutex);
            objects.swap(m_objects);
            m_sweepAt = kFirstSweep;
        }
        std::vector<std::shared_ptr<T>> alive;
        for (const std::weak_ptr<T> &weak : objects)
            if (auto object = weak.lock()) alive.push_back(std::move(object));
        return alive;
    }

private:
    static constexpr std::size_t kFirstSweep = 64;

    std::mutex m_mutex;
    std::vector<std::weak_ptr<T>> m_objects;
    std::size_t m_sweepAt = kFirstSweep;
};
