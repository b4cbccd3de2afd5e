#pragma once
// The number of a "Content-Length:" response header line, as the header sink reads it.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel::engine {

// Nothing when the line does not contain "Content-Length:" (exact case, anywhere in the
// line) or holds no decimal digits after the line's first ":" (leading blanks and one
// sign skipped), or whose number does not fit in 64 bits. Leading zeros are read as zeros.
std::optional<std::int64_t> contentLengthOfHeader(std::string_view line);

} // namespace vantorel::engine
