/*
 * Walks the table from the payload's end towards its start and looks ids up in that order, so of
 * two records with the same id the one nearer the end is found.
 */
#include "imagepack/PackTable.h"

namespace vantorel::imagepack {

std::vector<TEntry> readTable(std::span<const unsigned char> payload) {
    std::vector<TEntry> entries;
    std::size_t end = payload.size();
    while (end >= TEntry::Size) {
        const TEntry entry = TEntry::read(payload.data() + end - TEntry::Size);
        entries.push_back(entry);
        if (entry.Offset == 0)
            break;
        end -= TEntry::Size;
    }
    return entries;
}

const TEntry* findEntry(std::span<const TEntry> entries, std::int32_t id) {
    for (const TEntry& entry : entries)
        if (entry.Id == id)
            return &entry;
    return nullptr;
}

} // namespace vantorel::imagepack
