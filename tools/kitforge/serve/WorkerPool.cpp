/*
 * Queues jobs under one mutex and hands them to threads that are created on demand and stay until
 * shutdown. A job runs outside the lock, so it may itself call run.
 */
#include "tools/kitforge/serve/WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace vantorel::kitforge {

WorkerPool::WorkerPool(std::size_t maxThreads) : maxThreads_(std::max<std::size_t>(1, maxThreads)) {}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::run(std::function<void()> job) {
    std::unique_lock lock(mutex_);
    if (stopping_) { // no thread takes it any more
        lock.unlock();
        job();
        return;
    }
    jobs_.push_back(std::move(job));
    // Compared with the queue length, not with zero, because a thread already notified still
    // counts as idle until it wakes: with one idle thread and two queued jobs, 1 < 2 starts
    // another. The new thread needs no notification, since it checks the queue before it waits.
    if (idle_ < jobs_.size() && threads_.size() < maxThreads_) {
        try {
            threads_.emplace_back([this] { work(); });
            return;
        } catch (const std::system_error&) {
            // The system has no thread to give: the job waits for one of ours.
        }
    }
    ready_.notify_one();
}

void WorkerPool::shutdown() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Taking the threads out under the lock leaves a second call nothing to join. The joins
        // happen after the lock is released, because the workers need it to finish.
        threads.swap(threads_);
    }
    ready_.notify_all();
    for (auto& t : threads)
        t.join();
}

void WorkerPool::work() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            --idle_;
            // Stopping alone does not end a thread; it leaves only once the queue is empty, so
            // waiting jobs still run.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace vantorel::kitforge
