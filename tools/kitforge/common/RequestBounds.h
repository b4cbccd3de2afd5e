#pragma once
// How long a request target may be. The built-in server answers a longer one with 414,
// and a common web server's default bound for a whole request line is the same 8 KiB, so
// the publisher refuses a file whose request would need more.
#include <cstddef>

namespace vantorel::kitforge {

inline constexpr std::size_t kMaxRequestTargetBytes = 8192;
// "GET " + target + " HTTP/1.1": the request line of a target, without its line end.
inline constexpr std::size_t kRequestLineOverhead = 4 + 9;

} // namespace vantorel::kitforge
