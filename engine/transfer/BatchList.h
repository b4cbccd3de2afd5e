#pragma once
// Gathering the entries of one batch request to download.php.
#include "engine/manifest/File.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantorel::engine {

inline constexpr std::uint32_t kBatchCap = 18874368; // 18 MiB of compressed sizes
// Both servers refuse a list of 100,000 names or more, or one over 4 MiB decoded, or a
// posted form over 4 MiB. A list of at most 1 MiB stays under the form's bound even when
// it does not compress at all (percent-encoding at most triples it).
inline constexpr std::size_t kBatchMaxNames = 50000;
inline constexpr std::size_t kBatchMaxListBytes = 1u << 20;

struct BatchList {
    std::size_t end = 0;             // one past the last entry of the batch
    std::string list;                // each path in UTF-8 followed by ".bz2", joined by "*"
    std::vector<std::u16string> cut; // paths cut to their bound (TextToUtf8) on the way, whole
};

// The batch that starts at entry `start` of `files` (which ends with the sentinel).
// Entries are gathered until the sum of the low 32 bits of their sizes first exceeds
// kBatchCap, that entry included, or the sentinel is reached; and a batch never holds more
// than kBatchMaxNames names or a list longer than kBatchMaxListBytes. It holds at least
// one entry.
BatchList gatherBatch(const FileList& files, std::size_t start);

} // namespace vantorel::engine
