#include "engine/bz2/DecodePool.h"

namespace vantorel::bz2 {

DecodePool::DecodePool(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this](std::stop_token stop) { work(stop); });
}

DecodePool::~DecodePool() {
    for (auto& t : threads_)
        t.request_stop();
    threads_.clear(); // joins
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
