#pragma once
// The high-resolution counter: ticks of the steady clock and their rate.
#include <chrono>
#include <cstdint>

namespace vantorel::platform {

inline std::int64_t QueryPerformanceCounter() {
    return static_cast<std::int64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

inline std::int64_t QueryPerformanceFrequency() {
    using period = std::chrono::steady_clock::period;
    return static_cast<std::int64_t>(period::den / period::num);
}

} // namespace vantorel::platform
