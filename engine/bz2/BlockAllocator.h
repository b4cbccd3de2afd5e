#pragma once
// Memory for libbz2's decoder state, kept from one decoding to the next: one thread
// decodes thousands of blocks and small streams, and each would otherwise map and unmap
// several megabytes.
#include <array>
#include <cstddef>
#include <memory>

namespace vantorel::bz2 {

class BlockAllocator {
public:
    // libbz2's allocation hooks; `opaque` is the BlockAllocator.
    static void* allocate(void* opaque, int count, int size);
    static void release(void* opaque, void* address);

private:
    struct Slot {
        std::unique_ptr<char[]> memory;
        std::size_t size = 0;
        bool used = false;
    };
    std::array<Slot, 4> slots_;
};

} // namespace vantorel::bz2
