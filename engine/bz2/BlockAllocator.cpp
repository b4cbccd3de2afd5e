/*
 * Lends out at most four buffers at a time and keeps them for reuse; with all of them in use,
 * allocate returns null.
 */
#include "engine/bz2/BlockAllocator.h"

namespace vantorel::bz2 {

void* BlockAllocator::allocate(void* opaque, int count, int size) {
    auto& slots = static_cast<BlockAllocator*>(opaque)->slots_;
    const auto bytes = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
    Slot* best = nullptr;
    for (auto& slot : slots) {
        if (slot.used)
            continue;
        // A slot that fits beats one that doesn't, then the smaller wins: for 40 bytes, free slots
        // of 10, 90 and 50 give 50.
        if (slot.size >= bytes && (best == nullptr || best->size < bytes || slot.size < best->size))
            best = &slot;
        else if (best == nullptr || (best->size < bytes && slot.size < best->size))
            best = &slot; // the smallest free slot, to be replaced
    }
    if (best == nullptr)
        return nullptr;
    if (best->size < bytes) {
        // Freed first, so the old and new buffers never exist together.
        best->memory.reset();
        best->memory = std::make_unique_for_overwrite<char[]>(bytes);
        best->size = bytes;
    }
    best->used = true;
    return best->memory.get();
}

void BlockAllocator::release(void* opaque, void* address) {
    for (auto& slot : static_cast<BlockAllocator*>(opaque)->slots_)
        if (slot.memory.get() == address)
            slot.used = false;
}

} // namespace vantorel::bz2
