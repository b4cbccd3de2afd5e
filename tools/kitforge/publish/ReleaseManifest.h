#pragma once
// files.xml as the publisher writes and rereads it: a head with the timestamp (the hex
// digits of a double's bit pattern), an optional self entry right after it, then one
// element per file, named "critical" for critical files and "file" otherwise. Every entry
// also carries "length", the decoded length, so a launcher can refuse a stream that decodes
// to more; readers that do not know it ignore it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::kitforge {

struct ManifestEntry {
    std::string path;         // "/" between folders; the file holds "\\"
    std::string md5;          // 32 lower-case hex digits
    std::uint64_t size = 0;   // of the .bz2
    std::uint64_t length = 0; // of the file itself, what its .bz2 decodes to
    bool critical = false;
    bool once = false;
};

struct ReleaseManifest {
    double timestamp = 0;
    std::optional<ManifestEntry> self;
    std::vector<ManifestEntry> entries;
};

std::string renderManifest(const ReleaseManifest& manifest);

// Nothing when the file does not exist; throws platform::Exception when it cannot be read
// or parsed, or its timestamp is not hex digits.
std::optional<ReleaseManifest> readManifestFile(const std::filesystem::path& file);

std::string timestampToHex(double timestamp);

} // namespace vantorel::kitforge
