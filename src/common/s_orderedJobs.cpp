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
    // starts: the indexes in the order their jobs start.
    JobPool(const std::vector<uint64_t>& sizes, std::vector<uint32_t> starts, uint64_t heldCap,
            const std::function<void(uint32_t, uint32_t)>& job)
        : m_job(job),
          m_sizes(sizes),
          m_starts(std::move(starts)),
          m_heldCap(heldCap),
          m_done(sizes.size(), false),
          m_failures(sizes.size()) {}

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

    // The result of index is taken: its bytes make room for later jobs.
    void Release(uint32_t index) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_held -= m_sizes[index];
        }
        m_room.notify_all();
    }

private:
    // The next job to start, once it fits beside the held ones; false when none is left or the
    // pool stops.
    bool Next(uint32_t* index) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_room.wait(lock, [&] { return m_stop || m_next == m_starts.size() || Fits(); });
        if (m_stop || m_next == m_starts.size()) return false;
        *index = m_starts[m_next++];
        m_held += m_sizes[*index];
        return true;
    }

    bool Fits() const {
        const uint64_t size = m_sizes[m_starts[m_next]];
        return m_held == 0 || (size <= m_heldCap && m_held <= m_heldCap - size);
    }

    void Work(uint32_t worker) {
        uint32_t index = 0;
        while (Next(&index)) {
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
    const std::vector<uint64_t>& m_sizes;
    const std::vector<uint32_t> m_starts;
    const uint64_t m_heldCap;
    std::mutex m_lock;  // guards everything below
    std::condition_variable m_finished;
    std::condition_variable m_room;
    std::vector<bool> m_done;
    std::vector<std::exception_ptr> m_failures;
    size_t m_next = 0;    // in m_starts
    uint64_t m_held = 0;  // sizes of the jobs started and not yet taken
    bool m_stop = false;
    std::vector<std::thread> m_threads;  // last: started once the rest is made
};

bool Run(const std::vector<uint64_t>& sizes, std::vector<uint32_t> starts, uint32_t workers,
         uint64_t heldCap, const std::function<void(uint32_t, uint32_t)>& job,
         const std::function<bool(uint32_t)>& take) {
    const uint32_t count = static_cast<uint32_t>(sizes.size());
    if (count == 0) return true;
    JobPool pool(sizes, std::move(starts), heldCap, job);
    pool.Start(std::clamp<uint32_t>(workers, 1, count));
    for (uint32_t index = 0; index < count; ++index) {
        pool.Await(index);
        if (!take(index)) return false;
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
    return Run(sizes, std::move(starts), workers, UINT64_MAX, job, take);
}

// In index order the job every later one waits for is always the next to start: it can never be
// held back by results that wait for it.
bool RunInOrderBounded(const std::vector<uint64_t>& sizes, uint32_t workers, uint64_t heldCap,
                       const std::function<void(uint32_t, uint32_t)>& job,
                       const std::function<bool(uint32_t)>& take) {
    return Run(sizes, IndexOrder(sizes.size()), workers, heldCap, job, take);
}
