#pragma once
// What a file request learns from the answer's head: the status, the length and the
// validators that tell whether the file changed, the range answered and Retry-After.
// Lines arrive one by one as libcurl hands them over; a new status line starts afresh.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::engine {

struct ResponseHeaders {
    long status = 0;
    std::int64_t contentLength = -1;
    std::string etag;
    std::string lastModified;
    std::int64_t rangeStart = -1; // from Content-Range: bytes START-END/TOTAL
    std::int64_t rangeTotal = -1;
    std::optional<std::int64_t> retryAfterSeconds;
    bool complete = false; // the blank line after the headers arrived

    // One header line as received, with its line end.
    void take(std::string_view line);
};

// Retry-After: a number of seconds or an HTTP date (counted from `now`, seconds since 1970).
std::optional<std::int64_t> parseRetryAfter(std::string_view value, std::int64_t now);

} // namespace vantorel::engine
