/*
 * Judges each piece before it is written: against the list's length when there is one, otherwise
 * against a budget drawn from the free space.
 */
#include "engine/transfer/LengthGuard.h"

namespace vantorel::engine {

LengthGuard::Verdict LengthGuard::take(std::int64_t bytes, const std::function<long long()>& freeBytes) {
    if (length_ >= 0) {
        if (decoded_ + bytes > length_)
            return Verdict::TooLong;
        decoded_ += bytes;
        return Verdict::Accept;
    }
    decoded_ += bytes;
    constexpr std::int64_t kRecheckEvery = 4 << 20;
    if (budget_ < bytes || sinceCheck_ >= kRecheckEvery) {
        const long long available = freeBytes();
        // With the free space unknown, the budget is just this piece: it passes, and the next
        // non-empty piece asks again.
        budget_ = available < 0 ? bytes : available - reserve_;
        sinceCheck_ = 0;
    }
    if (budget_ < bytes)
        return Verdict::NoRoom;
    budget_ -= bytes;
    sinceCheck_ += bytes;
    return Verdict::Accept;
}

} // namespace vantorel::engine
