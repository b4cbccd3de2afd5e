#pragma once
// The table at the end of an unscrambled payload. It has no count: it is read backwards
// from the end, record by record, up to and including the record whose Offset is 0.
#include "imagepack/TEntry.h"

#include <span>
#include <vector>

namespace vantorel::imagepack {

// The records in the order read (last table record first). The walk also stops at the
// start of the payload, so a table without a record of offset 0 yields the records that
// fit and nothing is read before the payload.
std::vector<TEntry> readTable(std::span<const unsigned char> payload);

// The first record whose Id matches, in the order of `entries`; null when none does.
const TEntry* findEntry(std::span<const TEntry> entries, std::int32_t id);

} // namespace vantorel::imagepack
