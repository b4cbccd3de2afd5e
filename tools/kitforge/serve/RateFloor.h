#pragma once
// The slowest pace a transfer may keep: over every stretch of `grace` it must move at
// least `bytesPerSecond` on average, or it is over. A transfer that stops altogether is
// ended by the connection timeout instead (nothing calls this then).
#include <chrono>
#include <cstddef>

namespace vantorel::kitforge {

class RateFloor {
public:
    using Clock = std::chrono::steady_clock;

    // `bytesPerSecond` 0: no floor.
    RateFloor(std::size_t bytesPerSecond, std::chrono::seconds grace, Clock::time_point start)
        : bytesPerSecond_(bytesPerSecond), grace_(grace), windowStart_(start) {}

    // Counts `bytes` as moved by `now`. False once a stretch of at least the grace time
    // ending now moved less than the floor asks for it.
    bool keep(std::size_t bytes, Clock::time_point now) {
        moved_ += bytes;
        const auto spent = now - windowStart_;
        if (bytesPerSecond_ == 0 || spent < grace_)
            return true;
        const double owed = static_cast<double>(bytesPerSecond_) * std::chrono::duration<double>(spent).count();
        if (static_cast<double>(moved_) < owed)
            return false;
        windowStart_ = now;
        moved_ = 0;
        return true;
    }

private:
    std::size_t bytesPerSecond_;
    Clock::duration grace_;
    Clock::time_point windowStart_;
    std::size_t moved_ = 0;
};

} // namespace vantorel::kitforge
