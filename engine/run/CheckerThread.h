#pragma once
// The check's work on the local files: decides, entry by entry, whether each is current. The
// entries are shared among threads by parallelFor, each thread taking the next index; the
// checker bar shows the index taken last.
#include "engine/install/DigestCache.h"
#include "engine/install/LocalState.h"
#include "engine/manifest/File.h"
#include "engine/run/UpdateFrontEnd.h"

#include <stop_token>
#include <vector>

namespace vantorel::engine {

struct CheckRules {
    bool deep = false; // compare every file's digest, not only the critical entries'
    // Digests go through `digests` when given, which may spare the reading with `trustDigests`.
    DigestCache* digests = nullptr;
    bool trustDigests = false;
};

struct CheckResult {
    bool whole = false; // every entry was checked
    // The files that could not be read, in the list's order: their entries stay to be fetched.
    std::vector<ReadRefusal> unreadable;
};

// Marks each entry that needs no download with File::kNoDownload and gives a differing local file's
// digest to its entry. Runs on `threads` threads (one per usable core in the run) and takes
// no further entry once `stop` is requested. When every entry was checked, the bar ends on
// the number of entries.
CheckResult checkEntries(FileList& files, const CheckRules& rules, UpdateFrontEnd& progressBar, unsigned threads,
                         std::stop_token stop = {});

} // namespace vantorel::engine
