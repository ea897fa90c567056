#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lzh {

// Works out items 0..count-1 on up to `threads` worker threads and hands the results out in
// order. The workers keep at most a few items ahead of the last one done, so that memory stays
// bounded however many items there are.
template <typename Result> class OrderedWorkers {
public:
    OrderedWorkers(std::size_t count, std::size_t threads, std::function<Result(std::size_t)> work)
        : m_work(std::move(work)), m_results(count) {
        const std::size_t workers = std::min(std::max<std::size_t>(threads, 1), count);
        m_ahead = std::max<std::size_t>(4 * workers, 8);
        for (std::size_t i = 0; i < workers; ++i) {
            m_workers.emplace_back([this] { Work(); });
        }
    }
    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;
    ~OrderedWorkers() { Stop(); }

    // Waits for item index's result; valid until Done(index).
    Result& Wait(std::size_t index) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_results[index].has_value(); });
        return *m_results[index];
    }

    // Frees item index's result and lets the workers go on past it.
    void Done(std::size_t index) {
        {
            std::lock_guard lock(m_mutex);
            m_results[index].reset();
            m_done = index + 1;
        }
        m_changed.notify_all();
    }

    // Waits for the workers to finish the items they hold and starts no more.
    void Stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        for (auto& worker : m_workers) {
            worker.join();
        }
        m_workers.clear();
    }

private:
    void Work() {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_stopped || m_next >= m_results.size() || m_next < m_done + m_ahead;
                });
                if (m_stopped || m_next >= m_results.size()) {
                    return;
                }
                index = m_next++;
            }
            Result result = m_work(index);
            {
                std::lock_guard lock(m_mutex);
                m_results[index].emplace(std::move(result));
            }
            m_changed.notify_all();
        }
    }

    std::function<Result(std::size_t)> m_work;
    std::vector<std::optional<Result>> m_results;
    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;
    std::size_t m_done = 0;
    std::size_t m_ahead = 8;
    bool m_stopped = false;
};

} // namespace lzh
