/*
 * Checks how parallelFor hands a range of indices to threads, how it ends early, and that
 * usableCores follows the affinity of the thread that asks. The bodies count their runs in atomics
 * or under a mutex, since several threads may be inside them at once, and the tests read the
 * counts after parallelFor has returned or thrown. A body may return nothing, or a bool whose
 * false refuses further work; a stop token and an exception are the other two ways to end the work
 * early.
 */
#include "platform/ParallelFor.h"
#include "platform/MainThread.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace vantorel::platform;

namespace {

// Runs `body` on the main thread (the test's) or on a thread of its own.
template <typename Body> void runOn(bool mainThread, Body body) {
    if (mainThread) {
        // A failed ASSERT returns from this helper only; the calling test goes on, and its `whole`
        // then stays false and fails there.
        ASSERT_TRUE(MainThread::isCurrent());
        body();
    } else {
        // The temporary thread is joined in the same statement, so `body` and what it captures by
        // reference outlive the thread.
        std::jthread([&] { body(); }).join();
    }
}

} // namespace

TEST(ParallelFor, RunsEveryIndexOnceOnAtMostTheThreadsAsked) {
    struct Row {
        std::size_t count;
        unsigned threads;
    };
    // The rows include an empty range, more threads than indices ({1, 4}) and a request for zero
    // threads.
    const Row rows[] = {{0, 1}, {0, 4}, {1, 1}, {1, 4}, {2, 0}, {100, 1}, {100, 3}, {1000, 8}};
    for (bool mainThread : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(::testing::Message()
                         << "count=" << row.count << " threads=" << row.threads << " main=" << mainThread);
            std::vector<std::atomic<int>> runs(row.count);
            std::mutex idsMutex;
            std::set<std::thread::id> ids;
            bool whole = false;
            runOn(mainThread, [&] {
                whole = parallelFor(row.count, row.threads, [&](std::size_t i) {
                    // at() throws for an index outside the range, where operator[] would write
                    // past the vector.
                    runs.at(i).fetch_add(1);
                    std::lock_guard lock(idsMutex);
                    ids.insert(std::this_thread::get_id());
                });
            });
            EXPECT_TRUE(whole);
            for (std::size_t i = 0; i < row.count; ++i)
                EXPECT_EQ(runs[i].load(), 1) << "index " << i;
            // For {2, 0} the bound is max(1, 0) = 1 thread. An empty range leaves `ids` empty and
            // passes as well.
            EXPECT_LE(ids.size(), std::max(1u, row.threads));
        }
    }
}

TEST(ParallelFor, StopsHandingOutIndicesOnceStoppedRefusedOrThrown) {
    constexpr std::size_t count = 500;
    constexpr std::size_t last = 20; // the index that stops the work
    enum class How { Stop, Refuse, Throw };
    for (How how : {How::Stop, How::Refuse, How::Throw}) {
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(::testing::Message() << "how=" << static_cast<int>(how) << " threads=" << threads);
            std::stop_source stop;
            std::vector<std::atomic<int>> runs(count);
            // A task after the stopping one waits until that call has ended (returned, or its
            // exception is on its way out) and a little more, so that the other threads cannot
            // race through the list while the first exception of the process is being thrown.
            std::atomic<bool> stoppingCallEnded{false};
            // Sets the flag in its destructor, so that a return and a throw both release the
            // waiting tasks. A plain store before the return would be skipped by the throw, and
            // those tasks would spin forever.
            struct EndsTheCall {
                std::atomic<bool>& ended;
                ~EndsTheCall() { ended.store(true); }
            };
            // Starts as true, so the Stop and Refuse cases pass only if parallelFor really
            // returned false.
            bool whole = true;
            std::string error;
            try {
                whole = parallelFor(
                    count, threads,
                    [&](std::size_t i) {
                        runs[i].fetch_add(1);
                        if (i > last) {
                            while (!stoppingCallEnded.load())
                                std::this_thread::yield();
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                        if (i != last)
                            return true;
                        const EndsTheCall ends{stoppingCallEnded};
                        if (how == How::Throw)
                            throw std::runtime_error("cannot read data/world.pak");
                        if (how == How::Stop)
                            stop.request_stop();
                        // Stop returns true here, so the token alone ends the work; Refuse returns
                        // false and leaves the token untouched.
                        return how != How::Refuse;
                    },
                    stop.get_token());
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
            EXPECT_EQ(error, how == How::Throw ? "cannot read data/world.pak" : "");
            // After a throw `whole` was never assigned and still holds its initial true, so it
            // says nothing.
            if (how != How::Throw) {
                EXPECT_FALSE(whole);
            }
            // Only indices taken before the stop was seen may still run: one per other thread.
            std::size_t after = 0;
            for (std::size_t i = last + 1; i < count; ++i)
                after += static_cast<std::size_t>(runs[i].load());
            // With one thread nothing may run after index 20; with four, at most 3 calls may.
            EXPECT_LE(after, threads - 1);
            EXPECT_EQ(runs[last].load(), 1);
        }
    }
}

// The token is stopped before the call begins, so not even the first index may reach the body and
// the result is false.
TEST(ParallelFor, StoppedBeforehandRunsNothing) {
    std::stop_source stop;
    stop.request_stop();
    std::atomic<int> runs{0};
    EXPECT_FALSE(parallelFor(
        10, 4, [&](std::size_t) { ++runs; }, stop.get_token()));
    EXPECT_EQ(runs.load(), 0);
}

TEST(ParallelFor, FirstOfSeveralExceptionsIsRethrownAfterEveryThreadEnded) {
    std::atomic<int> running{0};
    // Stays -1 if no std::out_of_range arrives, so a missing exception fails the last check too.
    std::atomic<int> runningAtEnd{-1};
    try {
        parallelFor(64, 4, [&](std::size_t i) {
            ++running;
            std::this_thread::yield();
            // The decrement comes before the throw, so a count above zero in the handler would
            // mean that a thread was still inside a body.
            --running;
            throw std::out_of_range(std::to_string(i));
        });
    } catch (const std::out_of_range&) {
        runningAtEnd = running.load();
    }
    EXPECT_EQ(runningAtEnd.load(), 0);
}

// The main thread has to run posted calls while it waits in parallelFor: Synchronize holds its
// worker until the call has run, so a main thread that merely joined the workers would deadlock.
TEST(ParallelFor, TasksMaySynchronizeWithTheMainThreadThatCalledIt) {
    std::atomic<int> onMain{0};
    std::atomic<int> queued{0};
    ASSERT_TRUE(MainThread::isCurrent());
    EXPECT_TRUE(parallelFor(40, 4, [&](std::size_t) {
        EXPECT_FALSE(MainThread::isCurrent());
        TThread::Synchronize([&] { onMain += MainThread::isCurrent() ? 1 : 0; });
        // The queued lambda refers to the test's variables and to nothing of the task, so it may
        // run after the task has returned.
        TThread::Queue([&] { queued += MainThread::isCurrent() ? 1 : 0; });
    }));
    EXPECT_EQ(onMain.load(), 40);
    EXPECT_EQ(queued.load(), 40); // posted calls have run by the time it returns
}

TEST(UsableCores, FollowsTheThreadsAffinity) {
    EXPECT_GE(usableCores(), 1u);
    unsigned pinned = 0;
    // sched_setaffinity with pid 0 changes the calling thread alone, so the pinning is done in a
    // short-lived thread and the test's own thread keeps its cores.
    std::jthread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        // A failed ASSERT leaves just the lambda; `pinned` then stays 0 and the check after the
        // join fails too.
        ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
        pinned = usableCores();
    }).join();
    EXPECT_EQ(pinned, 1u);
}
