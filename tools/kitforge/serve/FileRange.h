#pragma once
// Single byte ranges of a served file ("Range: bytes=a-b", "a-", "-n") and the validators
// a resuming client compares to tell whether the file changed (ETag, Last-Modified).
#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace vantorel::kitforge {

struct FileValidators {
    std::string etag;         // "\"SIZE-MTIME\"" in hexadecimal, nanoseconds included
    std::string lastModified; // an HTTP date
};

FileValidators fileValidators(const struct stat& status);

enum class RangeAnswer { Whole, Part, Unsatisfiable };

struct SelectedRange {
    RangeAnswer kind = RangeAnswer::Whole;
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    std::string contentRange; // "bytes a-b/LEN" for a part, "bytes */LEN" when unsatisfiable
};

// What to send for a file of `size` bytes given the request's Range and If-Range headers
// (null when absent). A malformed range, several ranges, or an If-Range that matches
// neither validator get the whole file.
SelectedRange selectRange(const char* range, const char* ifRange, const FileValidators& validators, std::uint64_t size);

} // namespace vantorel::kitforge
