#include "tools/orderedJobs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The state the threads share; its destructor stops and awaits them, on every way out.
class JobPool {
public:
    JobPool(uint32_t count, const std::function<void(uint32_t, uint32_t)>& job)
        : m_job(job), m_done(count, false), m_failures(count) {}

    ~JobPool() {
        m_stop = true;
        for (std::thread& thread : m_threads) thread.join();
    }

    void Start(uint32_t workers) {
        for (uint32_t worker = 0; worker < workers; ++worker) m_threads.emplace_back(&JobPool::Work, this, worker);
    }

    // Waits for the job of index; throws what it threw.
    void Await(uint32_t index) {
        std::exception_ptr failure;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_finished.wait(lock, [&] { return m_done[index]; });
            failure = m_failures[index];
        }
        if (failure) std::rethrow_exception(failure);
    }

private:
    void Work(uint32_t worker) {
        while (!m_stop) {
            const uint32_t index = m_next.fetch_add(1);
            if (index >= m_done.size()) return;
            std::exception_ptr failure;
            try {
                m_job(worker, index);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_done[index] = true;
                m_failures[index] = failure;
            }
            m_finished.notify_one();  // only the taking thread waits
        }
    }

    const std::function<void(uint32_t, uint32_t)>& m_job;
    std::mutex m_lock;
    std::condition_variable m_finished;
    std::vector<bool> m_done;  // guarded by m_lock, as are the failures
    std::vector<std::exception_ptr> m_failures;
    std::atomic<uint32_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

}  // namespace

bool RunInOrder(uint32_t count, uint32_t workers, const std::function<void(uint32_t, uint32_t)>& job,
                const std::function<bool(uint32_t)>& take) {
    if (count == 0) return true;
    JobPool pool(count, job);
    pool.Start(std::clamp<uint32_t>(workers, 1, count));
    for (uint32_t index = 0; index < count; ++index) {
        pool.Await(index);
        if (!take(index)) return false;
    }
    return true;
}
