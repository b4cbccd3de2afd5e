#include "engine/bz2/MarkerScanner.h"

#include "engine/bz2/Markers.h"

namespace vantorel::bz2 {

namespace {

constexpr std::uint64_t kMask48 = (1ull << 48) - 1;

} // namespace

void MarkerScanner::scan(const unsigned char* data, std::size_t size, std::vector<Marker>& found) {
    std::uint64_t window = window_;
    std::uint64_t bits = bits_;
    for (std::size_t i = 0; i < size; ++i) {
        window = (window << 8) | data[i];
        bits += 8;
        // A marker ending k bits before the newest bit, oldest position first.
        for (int k = 7; k >= 0; --k) {
            const std::uint64_t candidate = (window >> k) & kMask48;
            if (candidate != kBlockMagic && candidate != kEndMagic)
                continue;
            if (bits < 48u + static_cast<unsigned>(k))
                continue;
            found.push_back({bits - static_cast<unsigned>(k) - 48u,
                             candidate == kBlockMagic ? Marker::Kind::Block : Marker::Kind::StreamEnd});
        }
    }
    window_ = window;
    bits_ = bits;
}

} // namespace vantorel::bz2
