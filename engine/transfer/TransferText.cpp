/*
 * Builds the progress texts by formatting numbers with snprintf into small local buffers and
 * widening the result to UTF-16.
 */
#include "engine/transfer/TransferText.h"

#include <cstdio>

namespace vantorel::engine {

namespace {

// The step through unsigned char prevents sign extension where char is signed: byte 0xE9 becomes
// 0x00E9, not 0xFFE9.
std::u16string widen(const char* s) {
    std::u16string out;
    while (*s)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s++)));
    return out;
}

std::u16string format(const char* fmt, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, value);
    return widen(buffer);
}

} // namespace

std::u16string sizeText(std::int64_t received, std::int64_t total) {
    // Each amount picks its unit by itself, so 500000000 of 3400000000 reads "500 MB of 3.4 GB
    // (14%)"; the division drops the fraction.
    std::u16string out = received > 1000000000 ? format("%.1lf GB of ", static_cast<double>(received) * 1e-9)
                                               : format("%.0lf MB of ", static_cast<double>(received) * 1e-6);
    out += total > 1000000000 ? format("%.1lf GB", static_cast<double>(total) * 1e-9)
                              : format("%.0lf MB", static_cast<double>(total) * 1e-6);
    // 100 * received / total in 64-bit integers; nothing to receive counts as done.
    std::int64_t percent = total > 0 ? 100 * received / total : 100;
    // More may arrive than was announced: 50 of 40 bytes gives 125, shown as 100.
    if (percent > 100)
        percent = 100;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, " (%u%%)", static_cast<unsigned>(percent));
    return out + widen(buffer);
}

std::u16string speedText(double s) {
    if (s < 1000)
        return format("%.0f B/s", s);
    if (s < 1000000)
        return format("%.0f KB/s", s * 0.001);
    // The factor turns bytes into decimal megabytes: 3400000 gives "3.4 MB/s".
    return format("%.1f MB/s", s * 0.000001);
}

std::u16string manifestSizeText(std::int64_t received, std::int64_t contentLength) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%.1lf MB of %.1f MB", static_cast<double>(received) * 0.000001,
                  static_cast<double>(contentLength) * 0.000001);
    return widen(buffer);
}

} // namespace vantorel::engine
