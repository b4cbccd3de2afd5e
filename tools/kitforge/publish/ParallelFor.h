#pragma once
// Runs fn(i) for i in [0, count) on `threads` threads, each taking the next index. The
// first exception thrown stops the others from taking more work and is rethrown.
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel::kitforge {

template <typename Fn> void parallelFor(std::size_t count, unsigned threads, Fn&& fn) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorMutex;
    auto work = [&] {
        while (!failed.load()) {
            const auto i = next.fetch_add(1);
            if (i >= count)
                return;
            try {
                fn(i);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                if (!error)
                    error = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> pool;
    const auto n = std::max(1u, threads);
    for (unsigned t = 1; t < n && t < count; ++t)
        pool.emplace_back(work);
    work();
    for (auto& t : pool)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

inline unsigned coreCount() { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace vantorel::kitforge
