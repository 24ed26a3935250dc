// Independent jobs on worker threads whose results are taken in job order on the caller's
// thread: the archive build tool packs its files this way and still writes them in name order,
// and the installation decodes its files so and still installs them in archive order.
#pragma once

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

// As RunInOrder, for jobs whose results hold sizes[index] bytes until they are taken: jobs start
// in index order, and the sizes of the jobs started and not yet taken add up to at most heldCap,
// but for a job larger than heldCap, which starts alone once every job before it is taken.
bool RunInOrderBounded(const std::vector<uint64_t>& sizes, uint32_t workers, uint64_t heldCap,
                       const std::function<void(uint32_t, uint32_t)>& job,
                       const std::function<bool(uint32_t)>& take);
