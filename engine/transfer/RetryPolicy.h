#pragma once
// How often and when a transfer that failed for a cause that may pass (mayPass) is tried
// again. One policy serves a whole run:
// - up to three more tries in a row, after about 1, 2 and 4 seconds, or what the server's
//   Retry-After asks for on a 429 or 503 answer, up to 30 seconds;
// - at most eight retries in the whole run; progress never gives any back;
// - no retry begins later than 90 seconds after the run last moved on, so a server that
//   accepts and never answers (each try ends at the 60 s stall limit) ends the run within
//   150 seconds;
// - no wait goes past a deadline the caller gives (the list's 5 minutes).
// Progress (a file finished, a block of a large file kept, the list whole) starts the tries
// in a row and the clock afresh; bytes of an answer that arrive without such progress start
// only the clock. Neither gives back any of the budget.
#include "engine/transfer/TransferFailure.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>

namespace vantorel::engine {

struct RetrySettings {
    int retries = 3;                            // tries again in a row without progress
    int runBudget = 8;                          // tries again in the whole run
    std::chrono::milliseconds firstDelay{1000}; // doubled for each further try in a row
    std::chrono::seconds retryAfterCap{30};
    std::chrono::milliseconds noProgressLimit{90000}; // no try begins later than this after the last progress
};

class RetryPolicy {
public:
    using Clock = std::chrono::steady_clock;

    explicit RetryPolicy(const RetrySettings& settings, Clock::time_point now = Clock::now());

    // The wait before the next try, or nothing when no try may be made. `httpStatus` is the
    // failed answer's (0 without one): its Retry-After counts only on 429 and 503. A wait
    // that would end after `deadline` is not made.
    std::optional<std::chrono::milliseconds> nextDelay(long httpStatus, std::optional<std::int64_t> retryAfterSeconds,
                                                       Clock::time_point now = Clock::now(),
                                                       std::optional<Clock::time_point> deadline = std::nullopt);
    // After a try that failed with `failure`: nothing when its cause does not pass (mayPass),
    // otherwise as nextDelay.
    std::optional<std::chrono::milliseconds> afterFailure(TransferFailure failure, long httpStatus,
                                                          std::optional<std::int64_t> retryAfterSeconds,
                                                          Clock::time_point now = Clock::now(),
                                                          std::optional<Clock::time_point> deadline = std::nullopt);
    // The run moved on at `when`.
    void progress(Clock::time_point when = Clock::now());
    // Bytes of an answer arrived at `when`: the server is there, if slow.
    void alive(Clock::time_point when);
    int retriesLeft() const { return settings_.runBudget - usedInRun_; }
    // Tries used in the current row beyond the first, and how many that row may have.
    int used() const { return inARow_; }
    int retries() const;

private:
    RetrySettings settings_;
    int inARow_ = 0;
    int usedInRun_ = 0;
    Clock::time_point lastProgress_;
    std::minstd_rand jitter_;
};

// Whether an answer with this status may ask for a later retry with Retry-After.
bool honoursRetryAfter(long httpStatus);

// Waits `delay`, returning false at once when `stopRequested` turns true.
bool waitUnlessStopped(std::chrono::milliseconds delay, const std::function<bool()>& stopRequested);

} // namespace vantorel::engine
