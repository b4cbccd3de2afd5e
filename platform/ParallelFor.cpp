/*
 * Runs a task for each index on several threads, which draw the next index from a shared counter
 * until it reaches the count or a halt is requested. A task that refuses or throws stops the
 * drawing, while tasks already running finish. A caller on the main thread serves posted calls
 * meanwhile; another caller works along.
 */
#include "platform/ParallelFor.h"

#include "platform/MainThread.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel::platform {

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return static_cast<unsigned>(n);
    }
    // The minimum of 1 is needed because hardware_concurrency may return 0.
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace detail {

bool parallelFor(std::size_t count, unsigned threads, const std::function<bool(std::size_t)>& task,
                 std::stop_token stop) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> completed{0};
    std::stop_source halt; // asked by the caller's stop, a refusing task or a throwing one
    const std::stop_callback forward(stop, [&] { halt.request_stop(); });
    std::mutex errorMutex;
    std::exception_ptr error;

    auto work = [&] {
        while (!halt.stop_requested()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count)
                return;
            try {
                if (task(i))
                    completed.fetch_add(1);
                else
                    halt.request_stop();
            } catch (...) {
                {
                    std::lock_guard lock(errorMutex);
                    if (!error)
                        error = std::current_exception();
                }
                halt.request_stop();
            }
        }
    };

    // The main thread takes no task: it serves the calls the tasks post to it.
    const bool onMain = MainThread::isCurrent();
    const std::size_t wanted = std::min<std::size_t>(std::max(1u, threads), count);
    // With 4 threads and 10 tasks the main thread starts 4 helpers, while another caller starts 3
    // and is the fourth itself.
    const std::size_t helpers = onMain || wanted == 0 ? wanted : wanted - 1;
    std::atomic<std::size_t> running{helpers};
    std::vector<std::jthread> pool;
    pool.reserve(helpers);
    for (std::size_t t = 0; t < helpers; ++t)
        pool.emplace_back([&] {
            work();
            // Counted down before the wake, so the woken main thread sees the new value and can
            // leave its loop.
            running.fetch_sub(1);
            if (onMain)
                MainThread::wake();
        });
    if (onMain) {
        while (running.load() != 0)
            MainThread::CheckSynchronize(std::chrono::milliseconds(20));
        // Runs calls posted after the loop's last pass but before the last helper counted down.
        MainThread::CheckSynchronize();
    } else {
        work();
    }
    // Joining first means no worker can still write the error, so it is read without the lock.
    pool.clear(); // joins
    if (error)
        std::rethrow_exception(error);
    return completed.load() == count;
}

} // namespace detail

} // namespace vantorel::platform
