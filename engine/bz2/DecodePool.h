#pragma once
// Threads that decode pieces, each with a decoder of its own. Jobs are taken in the order
// they were handed in; the caller waits for the ones it needs.
#include "engine/bz2/DecodeJob.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel::bz2 {

class DecodePool {
public:
    explicit DecodePool(unsigned threads);
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    void submit(std::shared_ptr<DecodeJob> job);
    // Waits until `job` is done.
    void wait(const DecodeJob& job);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wanted_; // a job waits, or the pool stops
    std::condition_variable done_;   // a job was finished
    std::deque<std::shared_ptr<DecodeJob>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace vantorel::bz2
