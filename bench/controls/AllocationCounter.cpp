// Replaces the C allocator's entry points of this executable with counting ones that
// forward to glibc's own.
#include "bench/controls/AllocationCounter.h"

#include <atomic>
#include <cstddef>

extern "C" {
// glibc also exports its allocator under these names. The replacements below must call them, since
// calling malloc from inside malloc would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {
// Constant-initialised, so it is usable even when something allocates before the dynamic
// initialisers run.
std::atomic<std::uint64_t> counted{0};
}

namespace vantorel::bench {
std::uint64_t allocations() { return counted.load(std::memory_order_relaxed); }
} // namespace vantorel::bench

extern "C" {

// Only the allocating calls are replaced. Blocks still come from glibc's heap, so its own free
// releases them.
void* malloc(std::size_t size) noexcept {
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

// Counts each call as one, whether the block moves, grows in place or shrinks.
void* realloc(void* p, std::size_t size) noexcept {
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    counted.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}

// Reports failure through the return value and leaves *out untouched then.
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    counted.fetch_add(1, std::memory_order_relaxed);
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

} // extern "C"
