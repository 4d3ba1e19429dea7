#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

// A short queue from the thread that hands work over to the one thread that takes it: the
// giver waits while it is full, so that memory stays bounded and the taker never falls far
// behind; the taker waits while it is empty.
template <typename T> class HandOverQueue
{
public:
    explicit HandOverQueue(size_t capacity) : m_capacity(capacity) {}

    // False once closed: the item is dropped.
    bool push(T item)
    {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_items.size() < m_capacity || m_closed; });
            if (m_closed)
                return false;
            m_items.push_back(std::move(item));
        }
        m_changed.notify_all();
        return true;
    }

    // The next item; nullopt once closed and every item queued before was taken.
    std::optional<T> pop()
    {
        std::optional<T> item;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return !m_items.empty() || m_closed; });
            if (m_items.empty())
                return item;
            item.emplace(std::move(m_items.front()));
            m_items.pop_front();
        }
        m_changed.notify_all();
        return item;
    }

    // No more items: the taker still gets those queued, none with discard.
    void close(bool discard = false)
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            if (discard)
                m_items.clear();
        }
        m_changed.notify_all();
    }

private:
    const size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    bool m_closed = false;
};
