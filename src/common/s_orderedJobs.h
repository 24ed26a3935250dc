// Independent jobs on worker threads whose results are taken in job order on the caller's
// thread: the archive build tool packs its files this way and still writes them in name order,
// and the installation decodes its files so and still installs them in archive order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// Runs job(worker, index) for every index below sizes.size() on `workers` threads (at least
// one, at most one per job; the worker number, below the thread count, tells a job which
// thread's own state to use) and calls take(index) on the calling thread in index order, each
// as soon as the jobs up to it are done. Jobs start largest first by sizes (ties in index
// order), so that no large job starts last and keeps one thread busy alone at the end. Returns
// false once take returns false: no job starts after that, and the running ones are awaited.
// An exception from a job is thrown again here when its index is due.
bool RunInOrder(const std::vector<uint64_t>& sizes, uint32_t workers,
                const std::function<void(uint32_t, uint32_t)>& job,
                const std::function<bool(uint32_t)>& take);

// A job of RunInOrderBounded: job(worker, index, stop) returns whether its result still holds
// its sizes[index] bytes until it is taken; false (written out and freed, say) gives its share
// of the cap to later jobs at once. stop is set once the run ends before every result is taken
// (a take or a wait answered false, a job threw): no result is taken then, so a long job may end
// between two of its steps.
using BoundedJob = std::function<bool(uint32_t, uint32_t, const std::atomic<bool>&)>;

// How long the calling thread waits for a result before it calls wait again.
constexpr std::chrono::milliseconds kOrderedJobsWaitTurn{20};

// As RunInOrder, for jobs whose results hold sizes[index] bytes until they are taken or their job
// lets them go: jobs start in index order, and the sizes of the results held add up to at most
// heldCap, but for a job larger than heldCap, which starts alone once no result holds bytes.
// Jobs marked in ahead (long ones whose results hold nothing once done: the run lets them go
// then) start before the others in between, each as soon as a thread is free and it fits, but
// never before the job the calling thread waits for. While the calling thread waits for the
// next result it calls wait (when given) every kOrderedJobsWaitTurn; false from it ends the run
// as false from take does. Returns false once the run ends so; the running jobs are told to stop
// and awaited.
bool RunInOrderBounded(const std::vector<uint64_t>& sizes, const std::vector<bool>& ahead,
                       uint32_t workers, uint64_t heldCap, const BoundedJob& job,
                       const std::function<bool(uint32_t)>& take,
                       const std::function<bool()>& wait = nullptr);
