// The digest cache: when an entry vouches for a file, what survives a save and a load, and
// that a vouched-for file is not read while a full check's or a changed file's is.
#include "engine/install/DigestCache.h"
#include "engine/install/StagedFile.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "tests/support/Digests.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

using namespace vantorel;
using namespace vantorel::engine;
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;

using vantorel::test::md5Of;

void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

FileStamp stamp(std::int64_t mtime, std::int64_t granularity = 10'000'000) {
    FileStamp s;
    s.size = 100;
    s.mtimeNs = mtime;
    s.ctimeNs = mtime + 5;
    s.inode = 77;
    s.device = 8;
    s.granularityNs = granularity;
    return s;
}

} // namespace

TEST(DigestCache, AnEntryVouchesOnlyForTheSameFileChangedWellBeforeItWasRecorded) {
    const std::int64_t t = 1'700'000'000 * kSecond;
    struct Row {
        const char* name;
        FileStamp recorded;
        std::int64_t recordedAt;
        FileStamp now;
        bool vouches;
    };
    auto changed = [&](auto change) {
        FileStamp s = stamp(t);
        change(s);
        return s;
    };
    const Row rows[] = {
        {"unchanged, recorded a minute later", stamp(t), t + 60 * kSecond, stamp(t), true},
        {"never written with the cache", stamp(t), 0, stamp(t), false},
        {"changed in the tick it was recorded", stamp(t), t + 2'000'000, stamp(t), false},
        {"changed just past the tick", stamp(t), t + 10'000'001, stamp(t), true},
        // FAT keeps times to 2 s: a file written in the same second as the cache is hashed.
        {"FAT, same second", stamp(t, 2 * kSecond), t + kSecond, stamp(t, 2 * kSecond), false},
        {"FAT, three seconds later", stamp(t, 2 * kSecond), t + 3 * kSecond, stamp(t, 2 * kSecond), true},
        {"size differs", stamp(t), t + 60 * kSecond, changed([](FileStamp& s) { s.size += 1; }), false},
        {"mtime differs", stamp(t), t + 60 * kSecond, changed([](FileStamp& s) { s.mtimeNs += 1; }), false},
        {"ctime differs", stamp(t), t + 60 * kSecond, changed([](FileStamp& s) { s.ctimeNs += 1; }), false},
        {"inode differs", stamp(t), t + 60 * kSecond, changed([](FileStamp& s) { s.inode += 1; }), false},
        {"device differs", stamp(t), t + 60 * kSecond, changed([](FileStamp& s) { s.device += 1; }), false},
        // The file system now reports a coarser clock (moved to a FAT stick): its rule holds.
        {"now on a coarser file system", stamp(t), t + kSecond, stamp(t, 2 * kSecond), false},
    };
    for (const auto& row : rows) {
        const CachedDigest entry{row.recorded, md5Of("x"), row.recordedAt};
        EXPECT_EQ(vouchesFor(entry, row.now), row.vouches) << row.name;
    }
}

TEST(DigestCache, FileSystemsWithoutStableInodesAreKnownByTheirMagic) {
    struct Row {
        long magic;
        bool stable;
        std::int64_t atLeast;
    };
    const Row rows[] = {
        {0x4d44, false, 2 * kSecond},                    // FAT
        {0x2011bab0, false, 10'000'000},                 // exFAT
        {0x6969, false, kSecond},                        // NFS
        {0x517b, false, kSecond},                        // SMB
        {static_cast<long>(0xff534d42), false, kSecond}, // CIFS
        {static_cast<long>(0xfe534d42), false, kSecond}, // SMB2
        {0x65735546, false, kSecond},                    // FUSE
        {0xef53, true, 0},                               // ext4
        {0x01021994, true, 0},                           // tmpfs
    };
    for (const auto& row : rows) {
        const auto traits = fileSystemTraits(row.magic);
        EXPECT_EQ(traits.stableInodes, row.stable) << std::hex << row.magic;
        EXPECT_GE(traits.granularityNs, row.atLeast) << std::hex << row.magic;
    }
}

struct DigestCacheFiles : ::testing::Test {
    test::TempDir dir{"vantorel-digests"};
    platform::RecordingMessageService messages;
    platform::ScopedMessageService scope{messages};
    fs::path cacheFile() const { return dir.path() / kDigestCacheName; }
};

TEST_F(DigestCacheFiles, SavedWholeUnderItsOwnNameAndLoadedBack) {
    // The cleaning of leftovers must never take the cache for a staged file.
    EXPECT_FALSE(isStagedName(kDigestCacheName));

    DigestCache cache;
    cache.record("data/maps/a map with spaces.bin", stamp(5 * kSecond), md5Of("a"));
    cache.record("dados/árvore.png", stamp(6 * kSecond), md5Of("b"));
    cache.record("two\nlines", stamp(7 * kSecond), md5Of("c")); // cannot be one line: not kept
    ASSERT_EQ(cache.save(cacheFile(), 100 * kSecond), 0);
    EXPECT_FALSE(cache.changed());
    // Nothing but the cache itself is left in the folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{kDigestCacheName});

    const DigestCache loaded = DigestCache::load(cacheFile());
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded.lookup("data/maps/a map with spaces.bin", stamp(5 * kSecond)), md5Of("a"));
    EXPECT_EQ(loaded.lookup("dados/árvore.png", stamp(6 * kSecond)), md5Of("b"));
    EXPECT_EQ(loaded.lookup("dados/árvore.png", stamp(6 * kSecond + 1)), std::nullopt);
}

TEST_F(DigestCacheFiles, ADamagedOrForeignCacheIsNotTrustedAtAll) {
    DigestCache cache;
    cache.record("a.bin", stamp(5 * kSecond), md5Of("a"));
    cache.record("b.bin", stamp(5 * kSecond), md5Of("b"));
    ASSERT_EQ(cache.save(cacheFile(), 100 * kSecond), 0);
    std::ifstream in(cacheFile());
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto secondLine = good.find('\n', good.find('\n') + 1) + 1;

    const std::pair<const char*, std::string> cases[] = {
        {"another header", "vantorel digests 2" + good.substr(good.find('\n'))},
        {"cut inside a line", good.substr(0, good.size() - 4)},
        {"a field that is not a number", good.substr(0, secondLine + 40) + "x" + good.substr(secondLine + 41)},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        writeFile(cacheFile(), text);
        EXPECT_EQ(DigestCache::load(cacheFile()).size(), 0u) << name;
    }
    fs::remove(cacheFile());
    EXPECT_EQ(DigestCache::load(cacheFile()).size(), 0u) << "missing";
}

TEST_F(DigestCacheFiles, AVouchedForFileIsNotReadUnlessTheCheckDistrustsOrTheFileChanged) {
    const fs::path file = dir.path() / "world.map";
    writeFile(file, "the real content");
    const auto now = stampOf(file);
    ASSERT_TRUE(now.has_value());
    // A cache that claims another digest for exactly this file: whatever it answers proves
    // that the file was not read.
    DigestCache cache;
    cache.record(file.string(), *now, md5Of("claimed"));
    ASSERT_EQ(cache.save(cacheFile(), now->mtimeNs + 60 * kSecond), 0);

    Digest d{};
    {
        DigestCache loaded = DigestCache::load(cacheFile());
        ASSERT_EQ(cachedFileDigest(&loaded, true, file, d), std::nullopt);
        EXPECT_EQ(d, md5Of("claimed")) << "trusted";
    }
    {
        // A full check reads the file and puts the truth in the cache.
        DigestCache loaded = DigestCache::load(cacheFile());
        ASSERT_EQ(cachedFileDigest(&loaded, false, file, d), std::nullopt);
        EXPECT_EQ(d, md5Of("the real content"));
        EXPECT_TRUE(loaded.changed());
        ASSERT_EQ(loaded.save(cacheFile(), now->mtimeNs + 60 * kSecond), 0);
        DigestCache again = DigestCache::load(cacheFile());
        ASSERT_EQ(cachedFileDigest(&again, true, file, d), std::nullopt);
        EXPECT_EQ(d, md5Of("the real content"));
    }
    {
        // Recorded in the same tick as the file was last written: racy, read again.
        DigestCache racy;
        racy.record(file.string(), *now, md5Of("claimed"));
        ASSERT_EQ(racy.save(cacheFile(), now->mtimeNs + 1'000'000), 0);
        DigestCache loaded = DigestCache::load(cacheFile());
        ASSERT_EQ(cachedFileDigest(&loaded, true, file, d), std::nullopt);
        EXPECT_EQ(d, md5Of("the real content"));
    }
    {
        // Edited in place with the same size and its modification time put back: the change
        // time still tells.
        DigestCache old;
        old.record(file.string(), *now, md5Of("the real content"));
        ASSERT_EQ(old.save(cacheFile(), now->mtimeNs + 60 * kSecond), 0);
        writeFile(file, "the real CONTENT");
        const struct timespec times[2] = {{0, UTIME_OMIT}, {now->mtimeNs / kSecond, now->mtimeNs % kSecond}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        DigestCache loaded = DigestCache::load(cacheFile());
        ASSERT_EQ(cachedFileDigest(&loaded, true, file, d), std::nullopt);
        EXPECT_EQ(d, md5Of("the real CONTENT"));
    }
    {
        // A file that cannot be opened: said so, as FileDigest says it, and forgotten.
        DigestCache loaded = DigestCache::load(cacheFile());
        fs::remove(file);
        const auto refused = cachedFileDigest(&loaded, true, file, d);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->error, ENOENT);
        EXPECT_EQ(refused->file, file);
        EXPECT_TRUE(messages.entries().empty());
        EXPECT_EQ(loaded.size(), 0u);
    }
}
