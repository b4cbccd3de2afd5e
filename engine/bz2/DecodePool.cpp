#include "engine/bz2/DecodePool.h"

#include "platform/ParallelFor.h"

namespace vantorel::bz2 {

DecodePool::DecodePool(unsigned threads)
    : runner_([this, threads](const std::stop_token& stop) {
          // noexcept: a decoding thread that failed would leave its job undone and the
          // caller waiting for it; the process ends instead, as for any thread of its own.
          platform::parallelFor(
              threads, threads, [&](std::size_t) noexcept { work(stop); }, stop);
      }) {}

DecodePool::~DecodePool() {
    runner_.request_stop();
    runner_.join();
}

void DecodePool::submit(std::shared_ptr<DecodeJob> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wanted_.notify_one();
}

void DecodePool::wait(const DecodeJob& job) {
    if (job.done.load(std::memory_order_acquire))
        return;
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return job.done.load(std::memory_order_acquire); });
}

void DecodePool::work(const std::stop_token& stop) {
    BlockDecoder decoder;
    for (;;) {
        std::shared_ptr<DecodeJob> job;
        {
            std::unique_lock lock(mutex_);
            wanted_.wait(lock, stop, [&] { return !queue_.empty(); });
            if (stop.stop_requested())
                return; // the pool is going: the jobs not taken go with it
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        const std::uint64_t before = decoder.inputBytes();
        decoder.decode(job->piece, BlockDecoder::outputCap(job->piece.level), job->result);
        inputBytes_.fetch_add(decoder.inputBytes() - before, std::memory_order_relaxed);
        {
            std::lock_guard lock(mutex_);
            job->done.store(true, std::memory_order_release);
        }
        done_.notify_all();
    }
}

} // namespace vantorel::bz2
