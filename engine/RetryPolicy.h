#pragma once
// How often and when a transfer that failed for a cause that may pass (mayPass) is tried
// again: up to three more times after about 1, 2 and 4 seconds, or what the server's
// Retry-After asks for, up to 30 seconds.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>

namespace vantorel::engine {

struct RetrySettings {
    int retries = 3;
    std::chrono::milliseconds firstDelay{1000}; // doubled for each further try
    std::chrono::seconds retryAfterCap{30};
};

class RetryPolicy {
public:
    explicit RetryPolicy(const RetrySettings& settings);

    // The wait before the next try, or nothing when every try has been used.
    std::optional<std::chrono::milliseconds> nextDelay(std::optional<std::int64_t> retryAfterSeconds);
    // The transfer moved on: it gets its tries afresh.
    void reset() { used_ = 0; }
    // Tries used so far beyond the first, and how many there may be.
    int used() const { return used_; }
    int retries() const { return settings_.retries; }

private:
    RetrySettings settings_;
    int used_ = 0;
    std::minstd_rand jitter_;
};

// Waits `delay`, returning false at once when `stopRequested` turns true.
bool waitUnlessStopped(std::chrono::milliseconds delay, const std::function<bool()>& stopRequested);

} // namespace vantorel::engine
