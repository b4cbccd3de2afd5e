#pragma once
// Threads that decode pieces, each with a decoder of its own. Jobs are taken in the order
// they were handed in; the caller waits for the ones it needs. The threads are one
// parallelFor, each index a decoding thread's loop; they stop, leaving the jobs not yet
// taken, when the pool goes.
#include "engine/bz2/DecodeJob.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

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
    // Bytes the threads handed to libbz2 so far.
    std::uint64_t inputBytes() const { return inputBytes_.load(std::memory_order_relaxed); }

private:
    void work(const std::stop_token& stop);

    std::mutex mutex_;
    std::condition_variable_any wanted_; // a job waits, or the pool stops
    std::condition_variable done_;       // a job was finished
    std::deque<std::shared_ptr<DecodeJob>> queue_;
    std::atomic<std::uint64_t> inputBytes_{0};
    std::jthread runner_; // runs the parallelFor; last: asked to stop and joined first
};

} // namespace vantorel::bz2
