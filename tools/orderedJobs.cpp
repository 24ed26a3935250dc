/*
 * Runs one job per index on worker threads, starting the largest sizes first, while the caller
 * takes the results strictly in index order. JobPool sorts the indexes by size, and its workers
 * claim positions in that order through an atomic counter. Under the mutex, each worker marks its
 * index done and stores any exception, then signals. RunInOrder awaits index 0, 1, 2 and so on,
 * rethrowing a job's exception. The pool's destructor stops and joins the workers, so a false take
 * or an exception lets running jobs finish and starts no others.
 */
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
    // m_job keeps only a reference, so job must outlive the pool, as it does in RunInOrder.
    JobPool(const std::vector<uint64_t>& sizes, const std::function<void(uint32_t, uint32_t)>& job)
        : m_job(job),
          m_starts(sizes.size()),
          m_done(sizes.size(), false),
          m_failures(sizes.size()) {
        for (uint32_t i = 0; i < m_starts.size(); ++i) m_starts[i] = i;
        // The stable sort keeps equal sizes in index order: sizes {5, 9, 5} start in the order 1,
        // 0, 2.
        std::stable_sort(m_starts.begin(), m_starts.end(),
                         [&](uint32_t a, uint32_t b) { return sizes[a] > sizes[b]; });
    }

    ~JobPool() {
        // Workers test the flag only before claiming a job, so a job already running finishes
        // before join returns.
        m_stop = true;
        for (std::thread& thread : m_threads) thread.join();
    }

    void Start(uint32_t workers) {
        for (uint32_t worker = 0; worker < workers; ++worker)
            m_threads.emplace_back(&JobPool::Work, this, worker);
    }

    // Waits for the job of index; throws what it threw.
    void Await(uint32_t index) {
        std::exception_ptr failure;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            // The predicate covers a job that finished before Await began, and spurious wakeups.
            m_finished.wait(lock, [&] { return m_done[index]; });
            failure = m_failures[index];
        }
        if (failure) std::rethrow_exception(failure);
    }

private:
    void Work(uint32_t worker) {
        while (!m_stop) {
            // Each position goes to exactly one thread; past the end, every worker returns.
            const uint32_t next = m_next.fetch_add(1);
            if (next >= m_starts.size()) return;
            const uint32_t index = m_starts[next];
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
    std::vector<uint32_t> m_starts;  // the indexes in the order their jobs start
    std::mutex m_lock;
    std::condition_variable m_finished;
    std::vector<bool> m_done;  // guarded by m_lock, as are the failures
    std::vector<std::exception_ptr> m_failures;
    std::atomic<uint32_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

}  // namespace

bool RunInOrder(const std::vector<uint64_t>& sizes, uint32_t workers,
                const std::function<void(uint32_t, uint32_t)>& job,
                const std::function<bool(uint32_t)>& take) {
    const uint32_t count = static_cast<uint32_t>(sizes.size());
    // With no sizes, there is nothing to run and no thread is started.
    if (count == 0) return true;
    JobPool pool(sizes, job);
    // At least one worker and no more than there are jobs: 0 becomes 1, and 8 with 3 jobs becomes
    // 3.
    pool.Start(std::clamp<uint32_t>(workers, 1, count));
    for (uint32_t index = 0; index < count; ++index) {
        pool.Await(index);
        if (!take(index)) return false;
    }
    return true;
}
