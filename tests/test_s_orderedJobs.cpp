// Jobs on worker threads taken in order: every job once, results in index order, the held bytes
// within their cap and given back by a job that lets its result go, a stop that starts nothing
// more and reaches the running jobs, the waiting thread's calls, and a job's exception at its
// index.
#include "common/s_orderedJobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Sizes that make later jobs finish before earlier ones: a job sleeps its size in microseconds.
std::vector<uint64_t> MixedSizes() {
    std::vector<uint64_t> sizes;
    for (uint64_t i = 0; i < 40; ++i) sizes.push_back(i % 7 == 3 ? 3000 : 50 + (i * 37) % 400);
    return sizes;
}

void Sleep(uint64_t microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

// What the jobs and takes of one run saw: the bytes started and not yet taken stay within the
// cap unless the job started alone.
struct Observer {
    explicit Observer(const std::vector<uint64_t>& jobSizes, uint64_t heldCap)
        : sizes(jobSizes), cap(heldCap), runs(jobSizes.size()) {}

    void Job(uint32_t index) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            const bool alone = held == 0;
            held += sizes[index];
            if (!alone && held > cap) ++overCap;
            started.push_back(index);
        }
        changed.notify_all();
        ++runs[index];
        Sleep(sizes[index]);
    }
    // The job of index lets its result go.
    void LetGo(uint32_t index) {
        std::lock_guard<std::mutex> lock(mutex);
        held -= sizes[index];
        letGo.push_back(index);
    }
    bool Take(uint32_t index) {
        std::lock_guard<std::mutex> lock(mutex);
        taken.push_back(index);
        if (std::find(letGo.begin(), letGo.end(), index) == letGo.end()) held -= sizes[index];
        return index != stopAt;
    }
    // Whether the job of index starts; false when it has not after a long while (the run would
    // never start it).
    bool AwaitStart(uint32_t index) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::find(started.begin(), started.end(), index) != started.end();
        });
    }

    const std::vector<uint64_t>& sizes;
    const uint64_t cap;
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t held = 0;
    int overCap = 0;
    std::vector<uint32_t> started, taken, letGo;
    std::vector<std::atomic<int>> runs;
    uint32_t stopAt = UINT32_MAX;
};

std::vector<uint32_t> Indexes(uint32_t count) {
    std::vector<uint32_t> indexes(count);
    for (uint32_t i = 0; i < count; ++i) indexes[i] = i;
    return indexes;
}

// A bounded job whose result is held until it is taken.
BoundedJob Holding(const std::function<void(uint32_t, uint32_t)>& job) {
    return [job](uint32_t worker, uint32_t index, const std::atomic<bool>&) {
        job(worker, index);
        return true;
    };
}

TEST(OrderedJobsTest, EveryJobRunsOnceAndIsTakenInOrder) {
    const std::vector<uint64_t> sizes = MixedSizes();
    const uint32_t count = static_cast<uint32_t>(sizes.size());
    const struct {
        uint32_t workers;
        uint64_t cap;  // 0: RunInOrder, unbounded
    } cases[] = {{1, 0}, {4, 0}, {64, 0}, {1, 500}, {4, 500}, {8, 2000}, {8, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, cap " + std::to_string(c.cap));
        Observer seen(sizes, c.cap == 0 ? UINT64_MAX : c.cap);
        const auto job = [&](uint32_t worker, uint32_t index) {
            EXPECT_LT(worker, std::min(c.workers, count));
            seen.Job(index);
        };
        const auto take = [&](uint32_t index) { return seen.Take(index); };
        EXPECT_TRUE(c.cap == 0
                        ? RunInOrder(sizes, c.workers, job, take)
                        : RunInOrderBounded(sizes, {}, c.workers, c.cap, Holding(job), take));
        EXPECT_EQ(Indexes(count), seen.taken);
        for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(1, seen.runs[i].load()) << i;
        EXPECT_EQ(0, seen.overCap);
    }
}

// The unbounded form starts the largest jobs first, so that none of them ends the run alone.
TEST(OrderedJobsTest, UnboundedJobsStartLargestFirst) {
    const std::vector<uint64_t> sizes = {5, 90, 5, 200, 7};
    Observer seen(sizes, UINT64_MAX);
    EXPECT_TRUE(RunInOrder(
        sizes, 1, [&](uint32_t, uint32_t index) { seen.Job(index); },
        [&](uint32_t index) { return seen.Take(index); }));
    EXPECT_EQ((std::vector<uint32_t>{3, 1, 4, 0, 2}), seen.started);
}

// A job larger than the cap waits until everything before it is taken and runs alone.
TEST(OrderedJobsTest, JobLargerThanTheCapRunsAlone) {
    const std::vector<uint64_t> sizes = {100, 100, 100, 5000, 100, 100, 100};
    Observer seen(sizes, 300);
    std::atomic<int> running{0};
    bool bigAlone = true;
    const BoundedJob job = Holding([&](uint32_t, uint32_t index) {
        const int others = running++;
        if (index == 3 && others != 0) bigAlone = false;
        seen.Job(index);
        --running;
    });
    EXPECT_TRUE(RunInOrderBounded(sizes, {}, 4, 300, job,
                                  [&](uint32_t index) { return seen.Take(index); }));
    EXPECT_TRUE(bigAlone);
    EXPECT_EQ(0, seen.overCap);
    EXPECT_EQ(Indexes(7), seen.taken);
}

// A take that answers false ends the run: nothing is taken after it and no job starts later
// than the ones already admitted, which are awaited before the call returns.
TEST(OrderedJobsTest, FalseFromTakeStopsTheRun) {
    const std::vector<uint64_t> sizes(30, 100);
    for (uint32_t stopAt : {0u, 9u, 29u}) {
        SCOPED_TRACE(stopAt);
        Observer seen(sizes, 400);
        seen.stopAt = stopAt;
        std::atomic<int> running{0};
        const BoundedJob job = Holding([&](uint32_t, uint32_t index) {
            ++running;
            seen.Job(index);
            --running;
        });
        EXPECT_FALSE(RunInOrderBounded(sizes, {}, 4, 400, job,
                                       [&](uint32_t index) { return seen.Take(index); }));
        EXPECT_EQ(0, running.load());  // awaited
        EXPECT_EQ(Indexes(stopAt + 1), seen.taken);
        // Within the cap of 400 at most four results wait behind the one that stopped.
        EXPECT_LE(seen.started.size(), stopAt + 4u);
    }
}

// An exception from a job reaches the caller when its index is due, after the ones before it
// are taken; the later ones are not.
TEST(OrderedJobsTest, ExceptionOfAJobIsThrownAtItsIndex) {
    const std::vector<uint64_t> sizes(12, 10);
    std::vector<uint32_t> taken;
    const BoundedJob job = Holding([](uint32_t, uint32_t index) {
        if (index == 5) throw std::runtime_error("job 5");
    });
    const auto take = [&](uint32_t index) {
        taken.push_back(index);
        return true;
    };
    EXPECT_THROW(RunInOrderBounded(sizes, {}, 3, 40, job, take), std::runtime_error);
    EXPECT_EQ(Indexes(5), taken);
}

// A job that lets its result go (written out and freed) gives its share of the cap to later jobs
// before that result is taken; a result held stays counted until it is.
TEST(OrderedJobsTest, ResultLetGoMakesRoomBeforeItIsTaken) {
    const std::vector<uint64_t> sizes(6, 100);
    Observer seen(sizes, 100);  // one result's room
    bool fifthAfterFourth = false;
    EXPECT_TRUE(RunInOrderBounded(
        sizes, {}, 3, 100,
        [&](uint32_t, uint32_t index, const std::atomic<bool>&) {
            seen.Job(index);
            if (index == 5) {
                std::lock_guard<std::mutex> lock(seen.mutex);
                fifthAfterFourth = std::count(seen.taken.begin(), seen.taken.end(), 4u) == 1;
            }
            if (index == 4) return true;  // held until taken
            seen.LetGo(index);
            return false;
        },
        [&](uint32_t index) {
            // Jobs 1 to 3 start only in the room that 0 to 2 gave back untaken.
            if (index == 0) {
                EXPECT_TRUE(seen.AwaitStart(3));
            }
            return seen.Take(index);
        }));
    EXPECT_EQ(Indexes(6), seen.taken);
    EXPECT_EQ(0, seen.overCap);
    EXPECT_TRUE(fifthAfterFourth);
}

// A job marked ahead starts before the ones between, as soon as a thread is free: here the first
// job runs until the one ahead has started, and the cap leaves room for no third job in order.
TEST(OrderedJobsTest, JobAheadStartsBeforeTheOnesBetween) {
    const std::vector<uint64_t> sizes(8, 100);
    std::vector<bool> ahead(sizes.size(), false);
    ahead[6] = true;
    Observer seen(sizes, 200);
    EXPECT_TRUE(RunInOrderBounded(
        sizes, ahead, 2, 200,
        [&](uint32_t, uint32_t index, const std::atomic<bool>&) {
            seen.Job(index);
            if (index == 0) {
                EXPECT_TRUE(seen.AwaitStart(6));
            }
            if (index == 6) seen.LetGo(index);  // the run lets it go once done
            return true;
        },
        [&](uint32_t index) { return seen.Take(index); }));
    EXPECT_EQ(Indexes(8), seen.taken);
    EXPECT_EQ(0, seen.overCap);
}

// A run that ends early tells its running jobs to stop: a take or a wait answering false. While
// the calling thread waits for a result it calls wait, every turn.
TEST(OrderedJobsTest, StopReachesTheRunningJobsAndWaitIsCalledWhileWaiting) {
    const struct {
        const char* what;
        uint32_t slow;  // the job that runs until the run stops or wait was called three times
        bool takeAnswer, waitAnswer;
        bool finished;
    } cases[] = {
        {"wait answers false", 0, true, false, false},
        {"take answers false", 1, false, true, false},
        {"wait answers true", 0, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint64_t> sizes(4, 10);
        std::atomic<int> waits{0};
        std::atomic<bool> slowStarted{false}, slowSawStop{false};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const auto guard = [&] { return std::chrono::steady_clock::now() < until; };
        std::vector<uint32_t> taken;
        const bool finished = RunInOrderBounded(
            sizes, {}, 2, 100,
            [&](uint32_t, uint32_t index, const std::atomic<bool>& stop) {
                if (index != c.slow) return false;
                slowStarted = true;
                while (!stop && waits < 3 && guard()) Sleep(200);
                slowSawStop = stop.load();
                return false;
            },
            [&](uint32_t index) {
                while (!slowStarted && guard()) Sleep(200);  // the stop finds it running
                taken.push_back(index);
                return c.takeAnswer;
            },
            [&] {
                ++waits;
                return c.waitAnswer;
            });
        EXPECT_EQ(c.finished, finished);
        EXPECT_EQ(!c.finished, slowSawStop.load());
        if (c.finished) {
            EXPECT_EQ(Indexes(4), taken);
        }
        if (c.slow == 0) {
            EXPECT_LE(1, waits.load());
        }
    }
}

TEST(OrderedJobsTest, NoJobsIsDoneAtOnce) {
    EXPECT_TRUE(RunInOrderBounded({}, {}, 4, 10, Holding([](uint32_t, uint32_t) { ADD_FAILURE(); }),
                                  [](uint32_t) {
                                      ADD_FAILURE();
                                      return false;
                                  }));
}

}  // namespace
