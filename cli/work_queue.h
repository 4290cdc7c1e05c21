#pragma once
// A bounded hand-over between threads: producers wait while it is full, so memory stays flat however many files a
// run has; consumers wait while it is empty, until it is closed.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <iterator>
#include <vector>

namespace cli {

template <typename Item>
class WorkQueue
{
public:
    explicit WorkQueue(std::size_t capacity) : m_capacity(capacity) {}

    void push(Item item)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_items.size() < m_capacity; });
        m_items.push_back(std::move(item));
        lock.unlock();
        m_notEmpty.notify_one();
    }

    // Everything that waits, at least one item; empty once the queue is closed and drained. Once an item is there,
    // waits up to `patience` for `enough` of them (at most the capacity), so that they are handled together.
    std::vector<Item> popAll(std::size_t enough = 1,
                             std::chrono::steady_clock::duration patience = std::chrono::steady_clock::duration::zero())
    {
        std::unique_lock lock(m_mutex);
        m_notEmpty.wait(lock, [this] { return !m_items.empty() || m_closed; });
        enough = std::min(enough, m_capacity);
        m_notEmpty.wait_for(lock, patience, [&] { return m_items.size() >= enough || m_closed; });
        std::vector<Item> items(std::make_move_iterator(m_items.begin()), std::make_move_iterator(m_items.end()));
        m_items.clear();
        lock.unlock();
        m_notFull.notify_all();
        return items;
    }

    // No more items will come; waiting consumers get what is left, then nothing.
    void close()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_notEmpty.notify_all();
    }

private:
    const std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
    std::deque<Item> m_items;
    bool m_closed = false;
};

} // namespace cli
