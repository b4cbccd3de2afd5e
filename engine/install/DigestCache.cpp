/*
 * Remembers the MD5 of files together with a stamp of their metadata, so that an unchanged file
 * need not be read again. A check stamps the open file, looks for an entry that vouches for it,
 * and otherwise hashes the content and records the result. A new entry has no recording time and
 * vouches for nothing until a save gives it one. The cache is stored as text, one line per file,
 * and loading gives either the whole of it or an empty cache. One mutex guards the entries and the
 * changed flag.
 */
#include "engine/install/DigestCache.h"

#include "engine/transfer/WriteAll.h"

#include "engine/install/LocalState.h"
#include "engine/install/StagedFile.h"
#include "platform/Text.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

namespace vantorel::engine {

namespace fs = std::filesystem;

namespace {

// A file with another first line loads as empty, so a change to the line format needs a new header
// here.
constexpr char kHeader[] = "vantorel digests 1";
constexpr std::uintmax_t kMostBytes = 256ull << 20; // far above any real installation's cache

// File times come from the kernel's coarse clock, which lags the wall clock by up to one
// tick (10 ms at the lowest tick rate); two writes within one tick get the same times.
constexpr std::int64_t kClockTickNs = 10'000'000;

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

// Without stable inodes the change time and inode stay 0 on both sides of a comparison, so
// sameFile() passes over them. The clock's tick is added to the granularity: FAT gets
// 2,000,000,000 + 10,000,000 ns.
FileStamp stampFrom(const struct stat& s, const FileSystemTraits& traits) {
    FileStamp stamp;
    stamp.size = static_cast<std::int64_t>(s.st_size);
    stamp.mtimeNs = nanoseconds(s.st_mtim);
    stamp.device = static_cast<std::uint64_t>(s.st_dev);
    if (traits.stableInodes) {
        stamp.ctimeNs = nanoseconds(s.st_ctim);
        stamp.inode = static_cast<std::uint64_t>(s.st_ino);
    }
    stamp.granularityNs = traits.granularityNs + kClockTickNs;
    return stamp;
}

// Takes one number and the space after it off the front: "42 7 name" gives 42 and leaves "7 name".
// An empty field, trailing characters as in "12x", or a value too large for T fails and leaves the
// line as it was.
template <typename T> bool parseNumber(std::string_view& line, T& value) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos)
        return false;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + space, value);
    if (ec != std::errc() || end != line.data() + space)
        return false;
    line.remove_prefix(space + 1);
    return true;
}

// The order of the fields must match what save() writes. The key comes last and takes the rest of
// the line, so a path may contain spaces. On failure the entry may be partly overwritten.
bool parseLine(std::string_view line, std::string& key, CachedDigest& entry) {
    if (line.size() < 33 || line[32] != ' ')
        return false;
    const auto md5 = parseDigest(line.substr(0, 32));
    if (!md5)
        return false;
    entry.md5 = *md5;
    line.remove_prefix(33);
    FileStamp& s = entry.stamp;
    if (!parseNumber(line, s.size) || !parseNumber(line, s.mtimeNs) || !parseNumber(line, s.ctimeNs) ||
        !parseNumber(line, s.inode) || !parseNumber(line, s.device) || !parseNumber(line, s.granularityNs) ||
        !parseNumber(line, entry.recordedNs) || line.empty())
        return false;
    key.assign(line);
    return true;
}

} // namespace

// Only the low 32 bits count: where the number arrives sign-extended in a 64-bit long, 0xff534d42
// would otherwise match no case.
FileSystemTraits fileSystemTraits(long magic) {
    switch (static_cast<unsigned long>(magic) & 0xffffffffUL) {
    case 0x4d44: // FAT
        return {false, 2'000'000'000};
    case 0x2011bab0: // exFAT
        return {false, 10'000'000};
    case 0x6969:     // NFS
    case 0x01021997: // 9p
        return {false, 1'000'000'000};
    case 0x517b:     // SMB
    case 0xff534d42: // CIFS
    case 0xfe534d42: // SMB2
    case 0x65735546: // FUSE: whatever lies behind it, FAT included
        return {false, 2'000'000'000};
    case 0x5346544e: // NTFS
    case 0x7366746e: // NTFS (ntfs3)
        return {true, 100};
    default: // ext4, XFS, btrfs, tmpfs and the like: nanoseconds, stable inodes
        return {true, 1};
    }
}

std::optional<FileStamp> stampOf(int fd) {
    struct stat s {};
    if (::fstat(fd, &s) != 0)
        return std::nullopt;
    struct statfs f {};
    // Unknown file system: the strictest assumptions.
    const FileSystemTraits traits =
        ::fstatfs(fd, &f) == 0 ? fileSystemTraits(static_cast<long>(f.f_type)) : FileSystemTraits{false, 2'000'000'000};
    return stampFrom(s, traits);
}

std::optional<FileStamp> stampOf(const fs::path& path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    auto stamp = stampOf(fd);
    ::close(fd);
    return stamp;
}

std::int64_t wallClockNs() {
    struct timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return nanoseconds(t);
}

// The coarser of the two granularities decides. With 2.01 s and a cache written at 100 s, a file
// last modified at 97 s is vouched for, but one modified at 98 s is not, because the limit is
// 97.99 s. A modification time in the future fails the same test.
bool vouchesFor(const CachedDigest& entry, const FileStamp& current) {
    if (entry.recordedNs == 0 || !entry.stamp.sameFile(current))
        return false;
    const std::int64_t granularity = std::max(entry.stamp.granularityNs, current.granularityNs);
    return entry.stamp.mtimeNs < entry.recordedNs - granularity;
}

// A mutex cannot be copied, so the copy gets its own; the other's is held so that entries and flag
// belong together.
DigestCache::DigestCache(const DigestCache& other) {
    const std::lock_guard lock(other.mutex_);
    entries_ = other.entries_;
    changed_ = other.changed_;
}

DigestCache DigestCache::load(const fs::path& file) {
    DigestCache cache;
    std::error_code ec;
    const auto bytes = fs::file_size(file, ec);
    if (ec || bytes > kMostBytes)
        return cache;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every line ends with a line feed: a file without one at its end was cut short.
    if (!in || text.empty() || text.back() != '\n')
        return cache;
    std::string_view rest(text);
    const auto headerEnd = rest.find('\n');
    if (rest.substr(0, headerEnd) != kHeader)
        return cache;
    rest.remove_prefix(headerEnd + 1);
    std::string key;
    CachedDigest entry;
    while (!rest.empty()) {
        // Always finds a line feed, since the text was checked to end with one.
        const auto end = rest.find('\n');
        if (!parseLine(rest.substr(0, end), key, entry))
            return DigestCache(); // damaged: none of it is trusted
        // If a key appears twice, the later line wins. Writing to the map directly leaves changed_
        // false after a load.
        cache.entries_[key] = entry;
        rest.remove_prefix(end + 1);
    }
    return cache;
}

int DigestCache::save(const fs::path& file, std::int64_t now) {
    std::ostringstream out;
    {
        // The lock covers only the building of the text, so checker threads do not wait for the
        // disk. An entry recorded after that sets changed_ again and goes into the next save.
        const std::lock_guard lock(mutex_);
        out << kHeader << '\n';
        for (auto& [key, entry] : entries_) {
            // Entries loaded or saved before keep their earlier time; a later one would let them
            // vouch for a file that was racy when recorded.
            if (entry.recordedNs == 0)
                entry.recordedNs = now;
            const FileStamp& s = entry.stamp;
            out << digestToHex(entry.md5) << ' ' << s.size << ' ' << s.mtimeNs << ' ' << s.ctimeNs << ' ' << s.inode
                << ' ' << s.device << ' ' << s.granularityNs << ' ' << entry.recordedNs << ' ' << key << '\n';
        }
        changed_ = false;
    }
    const std::string text = out.str();
    StagedFile staged;
    if (!staged.open(file))
        return errno;
    if (!writeAll(staged.descriptor(), text.data(), text.size()))
        return errno;
    // On disk before it replaces the old one: a cache is either the old or the new one whole.
    if (::fdatasync(staged.descriptor()) != 0)
        return errno;
    return staged.commit() ? 0 : errno;
}

std::optional<Digest> DigestCache::lookup(const std::string& key, const FileStamp& current) const {
    const std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || !vouchesFor(it->second, current))
        return std::nullopt;
    return it->second.md5;
}

// Replaces an older entry for the key, and its recording time of 0 keeps lookup() from using it
// before the next save. An empty key is refused because parseLine() rejects a line without one,
// which would make load() drop the whole cache.
void DigestCache::record(const std::string& key, const FileStamp& stamp, const Digest& md5) {
    // A key must stay one line of the file.
    if (key.empty() || key.find_first_of("\r\n") != std::string::npos)
        return;
    const std::lock_guard lock(mutex_);
    entries_[key] = CachedDigest{stamp, md5, 0};
    changed_ = true;
}

void DigestCache::forget(const std::string& key) {
    const std::lock_guard lock(mutex_);
    // The erase stands first so that it runs even when changed_ is already true; the flag is never
    // cleared here.
    changed_ = entries_.erase(key) > 0 || changed_;
}

// The callback runs with the mutex held, so it must not call back into this cache.
void DigestCache::retain(const std::function<bool(const std::string&)>& keep) {
    const std::lock_guard lock(mutex_);
    changed_ = std::erase_if(entries_, [&](const auto& item) { return !keep(item.first); }) > 0 || changed_;
}

std::size_t DigestCache::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

bool DigestCache::changed() const {
    const std::lock_guard lock(mutex_);
    return changed_;
}

// Without trust the file is read even if an entry matches, and the entry is then renewed. Without
// a cache this is plain hashing.
std::optional<ReadRefusal> cachedFileDigest(DigestCache* cache, bool trust, const fs::path& path, Digest& digest) {
    if (cache == nullptr)
        return FileDigest(path, digest);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        cache->forget(path.string());
        return ReadRefusal{errno, path};
    }
    const std::string key = path.string();
    // Taken before the reading: a change made while the file is read changes the stamp.
    const auto before = stampOf(fd);
    if (trust && before) {
        if (const auto known = cache->lookup(key, *before)) {
            ::close(fd);
            digest = *known;
            return std::nullopt;
        }
    }
    const bool ok = DescriptorDigest(fd, digest);
    ::close(fd);
    // If hashing failed or there was no stamp, an older entry is dropped rather than left to speak
    // for the file.
    if (ok && before)
        cache->record(key, *before, digest);
    else
        cache->forget(key);
    return std::nullopt;
}

} // namespace vantorel::engine
