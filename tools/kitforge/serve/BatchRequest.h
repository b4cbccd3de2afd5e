#pragma once
// The body of a batch request: a form whose field "files" holds the percent-encoded
// bzip2 compression of the requested names joined by "*". Decoding is bounded, so a small
// hostile body cannot make the server allocate much.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::kitforge {

inline constexpr std::size_t kBatchMaxBodyBytes = 4u << 20; // the posted form
inline constexpr std::size_t kBatchMaxListBytes = 4u << 20; // the decompressed list
inline constexpr std::size_t kBatchMaxNames = 100000;
// The answer: the files asked for, error pages included. A launcher's batch stays under
// 18 MiB plus one file of at most 9 MiB; a request for more is refused with 413.
inline constexpr std::uint64_t kBatchMaxAnswerBytes = 64u << 20;

struct BatchRequest {
    int status = 200; // 200, or 400 / 413 / 503 (out of memory, or over what it may hold) with `reason`
    std::string reason;
    std::vector<std::string> names; // as sent ("\\" between folders)
};

// The same request with the names left as one decompressed list, joined by "*".
struct BatchList {
    int status = 200;
    std::string reason;
    std::string list;
};

// `contentType` is the request's Content-Type header; only a URL-encoded form carries
// fields. Form decoding follows the usual rules ("+" is a space, a "%" without two hex
// digits stays as it is, the last field of a name wins).
BatchRequest parseBatchRequest(std::string_view contentType, std::string_view body);
// `mayHold`, when given, is asked before the parse holds more: the bytes it will then hold
// beside `body` (the decoded field and the list). A no ends the parse with 503.
BatchList parseBatchList(std::string_view contentType, std::string_view body,
                         const std::function<bool(std::size_t)>& mayHold = {});

// The names of a list, in order.
std::vector<std::string> splitBatchList(std::string_view list);

// One form value or name, decoded.
std::string decodeFormComponent(std::string_view text);

} // namespace vantorel::kitforge
