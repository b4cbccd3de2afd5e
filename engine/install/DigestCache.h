#pragma once
// What the installation remembers about the files it wrote or hashed, so that a check after
// a newer list need not read every unchanged file again: for each file its size, times,
// inode and device as they were when its MD5 was known, and that MD5.
//
// An entry vouches for a file only while every field still matches and the file's last
// change lies clearly before the cache was written: a file changed within the same tick of
// the file system's clock as it was recorded could have a different content under the same
// times, so it is hashed again ("racy" entries, as git calls them). On file systems whose
// inode numbers are not stable (FAT, exFAT, SMB, NFS, FUSE) the inode and the change time
// are left out of the comparison.
//
// The cache lives in the installation folder as ".vantorel.digests" (the launcher's own
// ".vantorel." prefix, which the staged-file cleaning never matches), and is replaced
// whole, under a staged name, whenever it is written.
#include "engine/install/LocalState.h"
#include "engine/manifest/File.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace vantorel::engine {

inline constexpr char kDigestCacheName[] = ".vantorel.digests";

// What stat says about a file, as far as the cache compares it.
struct FileStamp {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0; // 0 where inodes are not stable
    std::uint64_t inode = 0;  // 0 where inodes are not stable
    std::uint64_t device = 0;
    std::int64_t granularityNs = 0; // of the file system's timestamps, with the clock's tick

    bool sameFile(const FileStamp& other) const {
        return size == other.size && mtimeNs == other.mtimeNs && ctimeNs == other.ctimeNs && inode == other.inode &&
               device == other.device;
    }
};

// How a file system keeps timestamps and inodes, from its statfs magic number.
struct FileSystemTraits {
    bool stableInodes = true;
    std::int64_t granularityNs = 0;
};
FileSystemTraits fileSystemTraits(long magic);

// The stamp of an open file; nothing when fstat fails.
std::optional<FileStamp> stampOf(int fd);
// The same for a path (links followed).
std::optional<FileStamp> stampOf(const std::filesystem::path& path);

// Nanoseconds since the epoch on the wall clock, as file times are kept.
std::int64_t wallClockNs();

struct CachedDigest {
    FileStamp stamp;
    Digest md5{};
    std::int64_t recordedNs = 0; // when the cache holding this entry was written; 0 until then
};

// Whether `entry` vouches for a file that now has the stamp `current`.
bool vouchesFor(const CachedDigest& entry, const FileStamp& current);

// Safe to use from several checker threads at once.
class DigestCache {
public:
    DigestCache() = default;
    DigestCache(const DigestCache& other);
    DigestCache& operator=(const DigestCache&) = delete;

    // The cache kept at `file`; empty when there is none, or it is damaged or not ours.
    static DigestCache load(const std::filesystem::path& file);
    // Writes the cache whole to `file`, staged and renamed into place. Entries recorded since
    // it was loaded get `now` as their recording time. Returns 0 or the system error number.
    int save(const std::filesystem::path& file, std::int64_t now = wallClockNs());

    // The MD5 of the file at `key` when an entry vouches for the stamp it has now.
    std::optional<Digest> lookup(const std::string& key, const FileStamp& current) const;
    // Remembers that the file at `key`, with stamp `stamp`, has the digest `md5`.
    void record(const std::string& key, const FileStamp& stamp, const Digest& md5);
    void forget(const std::string& key);
    // Drops every entry whose key `keep` refuses.
    void retain(const std::function<bool(const std::string&)>& keep);
    std::size_t size() const;
    bool changed() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, CachedDigest> entries_;
    bool changed_ = false;
};

// The MD5 of the file at `path` (its key in the cache: the path as the check sees it).
// With `trust`, an entry of `cache` that vouches for the file spares reading it; whatever
// is hashed is recorded in `cache` (when given). Why not when the file cannot be opened, as
// FileDigest says it.
std::optional<ReadRefusal> cachedFileDigest(DigestCache* cache, bool trust, const std::filesystem::path& path,
                                            Digest& digest);

} // namespace vantorel::engine
