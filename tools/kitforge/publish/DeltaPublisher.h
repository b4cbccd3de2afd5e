#pragma once
// The patches of a release: for every file of at least a minimum size (1 MiB) that has
// earlier versions in the kept-versions store, a zstd patch from each of the last N of
// them, at a fast and at a strong level, the smaller kept and none larger than half the
// file's .bz2. Patches are named by content ("deltas/<new MD5>/<old MD5>.zst"), written
// before the lists and never replaced; deltas.xml lists them, signed as files.xml is.
#include "tools/kitforge/publish/KeptVersions.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantorel::kitforge {

class SigningKey;

struct DeltaSettings {
    std::size_t keepVersions = 3;
    std::uint64_t minBytes = 1 << 20;
    int fastLevel = 3;
    int strongLevel = 19;
    std::function<void(const std::string&)> progress; // one line at a time, as the work goes
};

struct DeltaSource {
    std::string name; // "/" between folders
    std::filesystem::path file;
    std::string md5;
    std::uint64_t length = 0;  // of the file
    std::uint64_t bz2Size = 0; // of its .bz2
};

struct DeltaSummary {
    std::size_t made = 0, reused = 0, dropped = 0;
    std::uint64_t patchBytes = 0; // of the patches listed
    std::uintmax_t keptBytes = 0; // of the kept versions
};

class DeltaPublisher {
public:
    DeltaPublisher(std::filesystem::path out, std::filesystem::path store, DeltaSettings settings);

    // Writes the missing patches and the index under a temporary name, which it returns:
    // the caller puts it in place as deltas.xml before files.xml. Throws platform::Exception.
    std::filesystem::path prepare(const std::vector<DeltaSource>& files, double timestamp, const SigningKey* key);
    // Once the lists are in place: the current versions join the store, and patches the
    // index no longer lists go.
    void finish(const std::vector<DeltaSource>& files);
    const DeltaSummary& summary() const { return summary_; }

private:
    std::filesystem::path out_;
    KeptVersions store_;
    DeltaSettings settings_;
    DeltaSummary summary_;
    std::vector<std::filesystem::path> listed_; // patch files of the index
};

} // namespace vantorel::kitforge
