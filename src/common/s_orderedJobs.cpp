#include "common/s_orderedJobs.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The state the threads share; its destructor stops and awaits them, on every way out.
class JobPool {
public:
    // starts: the indexes in the order their jobs start, but for those that may start ahead.
    JobPool(const std::vector<uint64_t>& sizes, std::vector<uint32_t> starts,
            const std::vector<bool>& ahead, uint64_t heldCap, const BoundedJob& job)
        : m_job(job),
          m_sizes(sizes),
          m_starts(std::move(starts)),
          m_ahead(ahead),
          m_heldCap(heldCap),
          m_started(sizes.size(), false),
          m_done(sizes.size(), false),
          m_held(sizes.size(), false),
          m_failures(sizes.size()) {
        m_ahead.resize(sizes.size(), false);
    }

    ~JobPool() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_room.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

    void Start(uint32_t workers) {
        for (uint32_t worker = 0; worker < workers; ++worker)
            m_threads.emplace_back(&JobPool::Work, this, worker);
    }

    // Waits for the job of index, calling wait every turn meanwhile; false when wait did.
    // Throws what the job threw.
    bool Await(uint32_t index, const std::function<bool()>& wait) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_due = index;
        m_room.notify_all();  // it may now start before the jobs ahead
        const auto done = [&] { return m_done[index]; };
        if (!wait) {
            m_finished.wait(lock, done);
        } else {
            while (!m_finished.wait_for(lock, kOrderedJobsWaitTurn, done)) {
                lock.unlock();
                if (!wait()) return false;
                lock.lock();
            }
        }
        const std::exception_ptr failure = m_failures[index];
        lock.unlock();
        if (failure) std::rethrow_exception(failure);
        return true;
    }

    // The result of index holds no bytes any more: they make room for later jobs.
    void Release(uint32_t index) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_held[index]) return;
            m_held[index] = false;
            m_heldBytes -= m_sizes[index];
        }
        m_room.notify_all();
    }

private:
    // The next job to start, once it fits beside the held results; false when none is left or
    // the pool stops.
    bool Next(uint32_t* index) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_room.wait(lock, [&] { return m_stop || m_left == 0 || Pick(index); });
        if (m_stop || m_left == 0) return false;
        m_started[*index] = true;
        --m_left;
        m_held[*index] = true;
        m_heldBytes += m_sizes[*index];
        return true;
    }

    // *index := the job whose turn it is, when it fits: while jobs that may start ahead are
    // left, the one the taking thread waits for, else the first of them; then the start order.
    bool Pick(uint32_t* index) {
        while (m_nextAhead < m_ahead.size() && (!m_ahead[m_nextAhead] || m_started[m_nextAhead]))
            ++m_nextAhead;
        while (m_started[m_starts[m_next]]) ++m_next;  // m_left > 0: one is unstarted
        uint32_t pick = m_starts[m_next];
        if (m_nextAhead < m_ahead.size())
            pick = m_started[m_due] ? static_cast<uint32_t>(m_nextAhead) : m_due;
        const uint64_t size = m_sizes[pick];
        if (m_heldBytes != 0 && (size > m_heldCap || m_heldBytes > m_heldCap - size)) return false;
        *index = pick;
        return true;
    }

    void Work(uint32_t worker) {
        uint32_t index = 0;
        while (Next(&index)) {
            std::exception_ptr failure;
            bool holds = true;
            try {
                holds = m_job(worker, index, m_stop);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!holds || m_ahead[index]) Release(index);
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_done[index] = true;
                m_failures[index] = failure;
            }
            m_finished.notify_one();  // only the taking thread waits
        }
    }

    const BoundedJob& m_job;
    const std::vector<uint64_t>& m_sizes;
    const std::vector<uint32_t> m_starts;
    std::vector<bool> m_ahead;  // one per job
    const uint64_t m_heldCap;
    std::atomic<bool> m_stop{false};  // the jobs read it unlocked; set under the lock
    std::mutex m_lock;                // guards everything below
    std::condition_variable m_finished;
    std::condition_variable m_room;
    std::vector<bool> m_started;
    std::vector<bool> m_done;
    std::vector<bool> m_held;  // started, neither taken nor let go
    std::vector<std::exception_ptr> m_failures;
    size_t m_left = m_starts.size();     // jobs not started
    size_t m_next = 0;                   // in m_starts: none before it is unstarted
    size_t m_nextAhead = 0;              // none before it may start ahead unstarted
    uint32_t m_due = 0;                  // the job the taking thread waits for
    uint64_t m_heldBytes = 0;            // the sizes of the results held
    std::vector<std::thread> m_threads;  // last: started once the rest is made
};

bool Run(const std::vector<uint64_t>& sizes, std::vector<uint32_t> starts,
         const std::vector<bool>& ahead, uint32_t workers, uint64_t heldCap, const BoundedJob& job,
         const std::function<bool(uint32_t)>& take, const std::function<bool()>& wait) {
    const uint32_t count = static_cast<uint32_t>(sizes.size());
    if (count == 0) return true;
    JobPool pool(sizes, std::move(starts), ahead, heldCap, job);
    pool.Start(std::clamp<uint32_t>(workers, 1, count));
    for (uint32_t index = 0; index < count; ++index) {
        if (!pool.Await(index, wait) || !take(index)) return false;
        pool.Release(index);
    }
    return true;
}

std::vector<uint32_t> IndexOrder(size_t count) {
    std::vector<uint32_t> starts(count);
    for (uint32_t i = 0; i < starts.size(); ++i) starts[i] = i;
    return starts;
}

}  // namespace

bool RunInOrder(const std::vector<uint64_t>& sizes, uint32_t workers,
                const std::function<void(uint32_t, uint32_t)>& job,
                const std::function<bool(uint32_t)>& take) {
    std::vector<uint32_t> starts = IndexOrder(sizes.size());
    std::stable_sort(starts.begin(), starts.end(),
                     [&](uint32_t a, uint32_t b) { return sizes[a] > sizes[b]; });
    const BoundedJob held = [&job](uint32_t worker, uint32_t index, const std::atomic<bool>&) {
        job(worker, index);
        return true;
    };
    return Run(sizes, std::move(starts), {}, workers, UINT64_MAX, held, take, nullptr);
}

// In index order the job every later one waits for is always the next to start, or, among jobs
// that start ahead, the first: it is never held back by results that wait for it, for those of
// the jobs ahead go when they are done.
bool RunInOrderBounded(const std::vector<uint64_t>& sizes, const std::vector<bool>& ahead,
                       uint32_t workers, uint64_t heldCap, const BoundedJob& job,
                       const std::function<bool(uint32_t)>& take,
                       const std::function<bool()>& wait) {
    return Run(sizes, IndexOrder(sizes.size()), ahead, workers, heldCap, job, take, wait);
}
