/*
 * Reads a signed decimal number by hand from a header line; text after the digits is ignored, so
 * "Content-Length: 12 bytes" gives 12.
 */
#include "engine/transfer/ContentLength.h"

#include <limits>

namespace vantorel::engine {

std::optional<std::int64_t> contentLengthOfHeader(std::string_view line) {
    if (line.find("Content-Length:") == std::string_view::npos)
        return std::nullopt;
    std::size_t i = line.find(':') + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '-' || line[i] == '+'))
        negative = line[i++] == '-';
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        const int digit = line[i] - '0';
        // Tested before multiplying, as signed overflow is undefined. With 922337203685477580 read
        // so far, a 7 still fits and an 8 is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
            return std::nullopt; // no answer is that long: not a readable number
        value = value * 10 + digit;
    }
    if (digits == 0)
        return std::nullopt;
    return negative ? -value : value;
}

} // namespace vantorel::engine
