/*
 * Meters bytes against a budget that refills with time, and reads a rate from text. take() does
 * not sleep: it returns the wait, and the caller has to do the waiting.
 */
#include "engine/transfer/RateLimit.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace vantorel::engine {

std::chrono::nanoseconds RateLimit::take(std::size_t bytes, std::chrono::steady_clock::time_point now) {
    if (rate_ <= 0)
        return std::chrono::nanoseconds(0);
    const double rate = static_cast<double>(rate_);
    const double burst = rate / 10;
    if (!last_) {
        budget_ = burst;
    } else {
        const double seconds = std::chrono::duration<double>(now - *last_).count();
        budget_ = std::min(burst, budget_ + seconds * rate);
    }
    last_ = now;
    budget_ -= static_cast<double>(bytes);
    if (budget_ >= 0)
        return std::chrono::nanoseconds(0);
    // The debt is paid off at the rate. At 1,000,000 bytes a second, a first piece of 150,000
    // meets a burst of 100,000, leaves -50,000 and waits 50 ms.
    return std::chrono::nanoseconds(static_cast<std::int64_t>(-budget_ / rate * 1e9));
}

std::optional<std::int64_t> parseRate(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    std::int64_t unit = 1;
    if (!text.empty()) {
        const char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
        if (last == 'K' || last == 'M') {
            unit = last == 'K' ? 1024 : 1024 * 1024;
            text.remove_suffix(1);
        }
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Dividing the limit by the unit tests the product before it is made, so it cannot overflow.
    // "5M" gives 5,242,880; "5MB" fails because the number does not reach the end.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value <= 0 ||
        value > (std::int64_t{1} << 40) / unit)
        return std::nullopt;
    return value * unit;
}

} // namespace vantorel::engine
