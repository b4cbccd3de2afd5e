// Whole runs with the installation's digest cache: a check after a newer list believes it,
// a full check does not, and a file changed under the same times is read again.
#include "tests/engine/UpdateRunFixture.h"

#include "engine/install/DigestCache.h"
#include "tests/support/Digests.h"
#include "tests/support/SampleGame.h"

#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

using namespace vantorel;
using namespace vantorel::test;
using engine::RunOutcome;
namespace fs = std::filesystem;

namespace {

class DigestCacheRun : public UpdateRunFixture {
protected:
    void SetUp() override {
        UpdateRunFixture::SetUp();
        release.timestamp(2.0)
            .add({"a.bin", sampleContent(20000, 1)})
            .add({"data\\b.bin", sampleContent(30000, 2)})
            .add({"c.bin", sampleContent(40000, 3)})
            .write();
    }
    // Makes the cache say that the installed file at `path` holds `content`, recorded well
    // after the file was last written: a run that believes it fetches the file again.
    void claim(const std::string& path, const std::string& content) {
        const fs::path cacheFile = install / engine::kDigestCacheName;
        engine::DigestCache cache = engine::DigestCache::load(cacheFile);
        const auto stamp = engine::stampOf(fs::path(path));
        ASSERT_TRUE(stamp.has_value()) << path;
        cache.record(path, *stamp, md5Of(content));
        std::this_thread::sleep_for(std::chrono::milliseconds(30)); // past the clock's tick
        ASSERT_EQ(cache.save(cacheFile), 0);
    }
    void newerList(double stamp) { release.timestamp(stamp).write(); }
};

} // namespace

TEST_F(DigestCacheRun, ACheckAfterANewerListBelievesTheCacheAFullCheckDoesNot) {
    ASSERT_EQ(run().outcome, RunOutcome::Updated);
    EXPECT_TRUE(exists(engine::kDigestCacheName));

    // The list is newer, no file changed; the cache says data/b.bin did.
    claim("data/b.bin", "something else");
    newerList(3.0);
    auto believed = run();
    EXPECT_EQ(believed.outcome, RunOutcome::Updated);
    ASSERT_EQ(believed.batches().size(), 1u);
    EXPECT_EQ(believed.batches()[0], std::vector<std::string>{"data\\b.bin.bz2"});

    // A full check reads every file: nothing differs, nothing is fetched, and the cache
    // holds the truth again.
    claim("data/b.bin", "something else");
    auto full = run({.fullCheck = true});
    EXPECT_EQ(full.outcome, RunOutcome::UpToDate);
    EXPECT_TRUE(full.batches().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    newerList(4.0);
    auto after = run();
    EXPECT_EQ(after.outcome, RunOutcome::UpToDate);
    EXPECT_TRUE(after.batches().empty());
}

TEST_F(DigestCacheRun, AFileEditedInPlaceUnderTheSameTimesIsFetchedAgain) {
    ASSERT_EQ(run().outcome, RunOutcome::Updated);
    claim("c.bin", sampleContent(40000, 3)); // the truth, and trusted
    // The player's edit keeps the size and puts the modification time back.
    struct stat before {};
    ASSERT_EQ(::stat("c.bin", &before), 0);
    std::string edited = sampleContent(40000, 3);
    edited[100] ^= 1;
    { std::ofstream("c.bin", std::ios::binary | std::ios::trunc) << edited; }
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, "c.bin", times, 0), 0);

    newerList(3.0);
    auto r = run();
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    ASSERT_EQ(r.batches().size(), 1u);
    EXPECT_EQ(r.batches()[0], std::vector<std::string>{"c.bin.bz2"});
    EXPECT_EQ(local("c.bin"), sampleContent(40000, 3));
}

TEST_F(DigestCacheRun, ADamagedCacheCostsReadingNothingMore) {
    ASSERT_EQ(run().outcome, RunOutcome::Updated);
    { std::ofstream(engine::kDigestCacheName, std::ios::binary | std::ios::trunc) << "vantorel digests 1\nrubbish\n"; }
    fs::remove("a.bin");
    newerList(3.0);
    auto r = run();
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    ASSERT_EQ(r.batches().size(), 1u);
    EXPECT_EQ(r.batches()[0], std::vector<std::string>{"a.bin.bz2"});
    EXPECT_EQ(engine::DigestCache::load(engine::kDigestCacheName).size(), 3u);
}
