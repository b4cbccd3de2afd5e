#pragma once
// Threads that run jobs, started as jobs need them up to a maximum and then kept for
// later jobs. Beyond the maximum, jobs wait for a free thread.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel::kitforge {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t maxThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void run(std::function<void()> job);
    // Runs the jobs still waiting, then joins every thread. Safe to call twice.
    void shutdown();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    std::size_t maxThreads_;
    bool stopping_ = false;
};

} // namespace vantorel::kitforge
