#pragma once
// Writes a release folder by hand for engine tests: files.xml and one .bz2 per entry, with
// control over every attribute (a wrong hash, a claimed size, critical and once marks).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {

struct ReleaseEntry {
    std::string path;    // as in the manifest, "\\" between folders
    std::string content; // the file's bytes
    bool critical = false;
    bool once = false;
    std::optional<std::string> hash;       // default: MD5 of content
    std::optional<std::int64_t> size;      // default: size of the .bz2
    std::optional<std::int64_t> length;    // the decoded length attribute; absent by default
    std::optional<std::string> compressed; // the .bz2 served; default: bzip of content
};

class ReleaseBuilder {
public:
    explicit ReleaseBuilder(std::filesystem::path out) : out_(std::move(out)) {}

    ReleaseBuilder& timestamp(double t) { return timestamp_ = t, *this; }
    ReleaseBuilder& add(ReleaseEntry e) { return entries_.push_back(std::move(e)), *this; }
    ReleaseBuilder& self(ReleaseEntry e) { return self_ = std::move(e), *this; }
    std::vector<ReleaseEntry>& entries() { return entries_; }

    // Writes files.xml and the .bz2 files (old ones stay).
    void write() const;
    // files.xml as write() makes it.
    std::string manifest() const;

private:
    std::filesystem::path out_;
    double timestamp_ = 1.0;
    std::vector<ReleaseEntry> entries_;
    std::optional<ReleaseEntry> self_;
};

} // namespace vantorel::test
