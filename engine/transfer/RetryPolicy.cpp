/*
 * Decides after a failed try whether another may start and how long to wait first. afterFailure
 * filters by cause and hands on to nextDelay, which checks the counters, builds the wait, tests
 * when it would end and only then charges the retry. progress and alive move lastProgress_, the
 * point the no-progress limit is measured from.
 */
#include "engine/transfer/RetryPolicy.h"

#include <algorithm>
#include <thread>

namespace vantorel::engine {

RetryPolicy::RetryPolicy(const RetrySettings& settings, Clock::time_point now)
    : settings_(settings), lastProgress_(now),
      jitter_(static_cast<std::uint_fast32_t>(now.time_since_epoch().count())) {}

bool honoursRetryAfter(long httpStatus) { return httpStatus == 429 || httpStatus == 503; }

std::optional<std::chrono::milliseconds> RetryPolicy::afterFailure(TransferFailure failure, long httpStatus,
                                                                   std::optional<std::int64_t> retryAfterSeconds,
                                                                   Clock::time_point now,
                                                                   std::optional<Clock::time_point> deadline) {
    if (!mayPass(failure, httpStatus))
        return std::nullopt;
    return nextDelay(httpStatus, retryAfterSeconds, now, deadline);
}

std::optional<std::chrono::milliseconds> RetryPolicy::nextDelay(long httpStatus,
                                                                std::optional<std::int64_t> retryAfterSeconds,
                                                                Clock::time_point now,
                                                                std::optional<Clock::time_point> deadline) {
    if (inARow_ >= settings_.retries || usedInRun_ >= settings_.runBudget)
        return std::nullopt;
    // The shift stops at 16 so that a large retries setting cannot overflow it. With a firstDelay
    // of 1000 ms, inARow_ 0, 1 and 2 give 1000, 2000 and 4000 ms.
    auto delay = settings_.firstDelay * (1 << std::min(inARow_, 16));
    // Up to a quarter more, so that many launchers cut off at once do not come back at once.
    delay += std::chrono::milliseconds(
        std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(0, delay.count() / 4))(jitter_));
    if (retryAfterSeconds && honoursRetryAfter(httpStatus)) {
        // Clamped before the multiplication, so a huge value cannot overflow and a negative one
        // counts as 0: with the 30 s cap, 120 becomes 30000 ms.
        const auto asked = std::chrono::milliseconds(
            std::clamp<std::int64_t>(*retryAfterSeconds, 0, settings_.retryAfterCap.count()) * 1000);
        delay = std::max(delay, asked);
    }
    const auto start = now + delay;
    // The limits apply to when the try would begin: 70 s after the last progress, a 30 s wait is
    // refused because 100 s exceeds 90 s.
    if (start - lastProgress_ > settings_.noProgressLimit || (deadline && start >= *deadline))
        return std::nullopt;
    // Counted only once the wait is granted; a refusal changes neither counter.
    ++inARow_;
    ++usedInRun_;
    return delay;
}

// A nearly spent budget shortens the row: with inARow_ 1 and nothing left, this gives 1, not 3.
int RetryPolicy::retries() const { return std::min(settings_.retries, inARow_ + retriesLeft()); }

void RetryPolicy::progress(Clock::time_point when) {
    inARow_ = 0;
    alive(when);
}

// An older time never moves the clock back.
void RetryPolicy::alive(Clock::time_point when) { lastProgress_ = std::max(lastProgress_, when); }

bool waitUnlessStopped(std::chrono::milliseconds delay, const std::function<bool()>& stopRequested) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!stopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        // Sleeps at most 20 ms at a time, so a stop request is noticed soon even during a long
        // wait.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
    }
    return false;
}

} // namespace vantorel::engine
