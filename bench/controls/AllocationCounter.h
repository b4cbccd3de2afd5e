#pragma once
// Counts the heap allocations of the whole process (malloc and friends, which operator
// new and Qt's image buffers go through).
#include <cstdint>

namespace vantorel::bench {

std::uint64_t allocations();

} // namespace vantorel::bench
