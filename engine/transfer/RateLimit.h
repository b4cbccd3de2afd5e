#pragma once
// A bandwidth limit for a whole run: every transfer takes its bytes from one budget that
// fills at the given rate and holds at most a tenth of a second's worth, so no second
// sees much more than the limit.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel::engine {

class RateLimit {
public:
    // 0: no limit.
    explicit RateLimit(std::int64_t bytesPerSecond = 0) : rate_(bytesPerSecond) {}

    bool limited() const { return rate_ > 0; }
    // Takes `bytes` that arrived at `now`; returns how long to wait before taking more.
    std::chrono::nanoseconds take(std::size_t bytes, std::chrono::steady_clock::time_point now);

private:
    std::int64_t rate_;
    double budget_ = 0; // bytes that may still come without waiting; negative: owed
    std::optional<std::chrono::steady_clock::time_point> last_;
};

// "5M", "500K", "64000": bytes per second, K = 1024 and M = 1024 × 1024. Nothing when the
// text is not such a rate or is 0.
std::optional<std::int64_t> parseRate(std::string_view text);

// The smallest limit taken: below it a limited transfer would look stalled.
inline constexpr std::int64_t kMinimumRate = 16 * 1024;

} // namespace vantorel::engine
