#pragma once
// The one write loop: all of `data` to `fd`, again after an interrupted call.
#include <cstddef>

namespace vantorel::engine {

// True when every byte went out; otherwise errno says why (ENOSPC when nothing went out).
bool writeAll(int fd, const void* data, std::size_t length);

} // namespace vantorel::engine
