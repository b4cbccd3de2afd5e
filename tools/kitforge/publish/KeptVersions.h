#pragma once
// The earlier versions of a release's large files, kept by the publisher so that it can
// make patches from them. They live outside the release folder (nothing of them is
// served), by default in a folder beside it named after it with ".versions" added:
//
//   <store>/history.txt       one line per file: its versions' MD5s, newest first, then its path
//   <store>/<MD5>             the content of each version still named by a history
//   <store>/dropped.txt       "<new MD5> <old MD5>" pairs whose patch was too large to keep
//
// A file's history holds its current version and at most N earlier ones.
#include <cstddef>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vantorel::kitforge {

class KeptVersions {
public:
    // Reads the store's history; an empty store when there is none. Throws
    // platform::Exception when the store cannot be read.
    explicit KeptVersions(std::filesystem::path folder);

    // The store's default place for the release folder `out`.
    static std::filesystem::path defaultFolder(const std::filesystem::path& out);

    // Up to `count` versions of `path` before `current`, newest first, whose content is kept.
    std::vector<std::string> earlier(const std::string& path, const std::string& current, std::size_t count) const;
    std::filesystem::path contentOf(const std::string& md5) const { return folder_ / md5; }

    bool dropped(const std::string& to, const std::string& from) const { return dropped_.contains(to + " " + from); }
    void markDropped(const std::string& to, const std::string& from) { dropped_.insert(to + " " + from); }

    // Makes `md5` (the content of `file`) the newest version of `path`, copying it in.
    // Throws platform::Exception when it cannot be stored.
    void add(const std::string& path, const std::string& md5, const std::filesystem::path& file);
    // Forgets the files not in `paths`, trims every history to `keep` earlier versions,
    // removes the contents no history names and writes the history. Throws
    // platform::Exception when it cannot be written.
    void save(const std::set<std::string>& paths, std::size_t keep);
    // Bytes of kept contents.
    std::uintmax_t bytes() const;

private:
    std::filesystem::path folder_;
    std::map<std::string, std::vector<std::string>> history_; // newest first
    std::set<std::string> dropped_;
};

} // namespace vantorel::kitforge
