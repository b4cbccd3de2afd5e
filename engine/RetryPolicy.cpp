/*
 * Computes growing, slightly random waits between tries and sleeps through them in short steps.
 * Each delay handed out uses up one try until the count is reset.
 */
#include "engine/RetryPolicy.h"

#include <algorithm>
#include <thread>

namespace vantorel::engine {

RetryPolicy::RetryPolicy(const RetrySettings& settings)
    : settings_(settings),
      jitter_(static_cast<std::uint_fast32_t>(std::chrono::steady_clock::now().time_since_epoch().count())) {}

std::optional<std::chrono::milliseconds> RetryPolicy::nextDelay(std::optional<std::int64_t> retryAfterSeconds) {
    if (used_ >= settings_.retries)
        return std::nullopt;
    // With the default settings the tries wait 1000, 2000 and 4000 ms, before up to 250, 500 and
    // 1000 ms are added.
    auto delay = settings_.firstDelay * (1 << used_);
    ++used_;
    // Up to a quarter more, so that many launchers cut off at once do not come back at once.
    delay += std::chrono::milliseconds(
        std::uniform_int_distribution<std::int64_t>(0, std::max<std::int64_t>(0, delay.count() / 4))(jitter_));
    if (retryAfterSeconds) {
        // The cap is applied in seconds, before multiplying, so a huge request can't overflow.
        const auto asked = std::chrono::milliseconds(
            std::min<std::int64_t>(*retryAfterSeconds, settings_.retryAfterCap.count()) * 1000);
        // The server can lengthen the wait but not shorten it.
        delay = std::max(delay, asked);
    }
    return delay;
}

bool waitUnlessStopped(std::chrono::milliseconds delay, const std::function<bool()>& stopRequested) {
    const auto until = std::chrono::steady_clock::now() + delay;
    while (!stopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        // Sleeping at most 20 ms at a time bounds how late a stop is noticed.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
    }
    return false;
}

} // namespace vantorel::engine
