// Patches in a release: kept versions outside the release, patches from the last N of them
// named by content, dropped when too large, listed in a signed deltas.xml.
#include "engine/delta/DeltaIndex.h"
#include "engine/delta/PatchCodec.h"
#include "engine/manifest/ManifestSignature.h"
#include "platform/Exception.h"
#include "tests/support/Digests.h"
#include "tests/support/Files.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"
#include "tools/kitforge/keygen/SigningKey.h"
#include "tools/kitforge/publish/Publisher.h"
#include "tools/kitforge/publish/ReleaseManifest.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace kf = vantorel::kitforge;
namespace vt = vantorel::test;
namespace en = vantorel::engine;
namespace fs = std::filesystem;

namespace {

using vantorel::test::md5Of;
using vantorel::test::sha256Of;

class DeltaPublish : public ::testing::Test {
protected:
    vt::TempDir dir;
    fs::path src() const { return dir / "game"; }
    fs::path out() const { return dir / "release"; }
    std::vector<std::string> lines; // the progress printed

    kf::PublishSummary publish(std::size_t keep = 3, std::optional<fs::path> key = std::nullopt) {
        kf::PublishOptions options{src(), out(), {}, {}, {}, {}};
        options.keepVersions = keep;
        options.sign = key;
        options.progress = [this](const std::string& line) { lines.push_back(line); };
        return kf::publish(options);
    }
    // Version `v` of the 2 MiB archive: the same bytes with a few changed.
    static std::string archive(int v) {
        std::string content = vt::sampleContent(2 << 20, 40);
        for (int i = 1; i <= v; ++i)
            content[static_cast<std::size_t>(i) * 100'000] ^= static_cast<char>(i);
        return content;
    }
    en::DeltaIndex index() const {
        const auto text = vt::readFile(out() / "deltas.xml");
        auto parsed = en::parseDeltaIndex(text);
        EXPECT_TRUE(parsed.has_value()) << text;
        return parsed.value_or(en::DeltaIndex{});
    }
    // Applies the listed patch from `from` and gives what it makes.
    std::string applied(const std::string& from, const en::Digest& to) {
        vt::writeFile(dir / "old", from);
        const int o = ::open((dir / "old").c_str(), O_RDONLY);
        const int p = ::open((out() / en::patchPath(to, md5Of(from))).c_str(), O_RDONLY);
        const int n = ::open((dir / "new").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        en::Digest md5{};
        const auto length = static_cast<std::int64_t>(archive(0).size());
        const auto outcome = en::applyPatch(o, p, n, length, md5);
        ::close(o), ::close(p), ::close(n);
        return outcome == en::PatchOutcome::Applied ? vt::readFile(dir / "new") : std::string("(not applied)");
    }
};

} // namespace

TEST_F(DeltaPublish, PatchesFromTheLastVersionsNamedByContentAndListed) {
    vt::writeFile(src() / "small.cfg", "a small file never gets patches");
    for (int v = 0; v <= 4; ++v) {
        vt::writeFile(src() / "data/world.pak", archive(v));
        vt::writeFile(src() / "small.cfg", "small, version " + std::to_string(v));
        publish(2);
    }
    // Version 4 is current; patches from versions 3 and 2 only.
    const auto idx = index();
    ASSERT_EQ(idx.entries.size(), 1u);
    EXPECT_EQ(idx.entries[0].path, "data\\world.pak");
    EXPECT_EQ(idx.entries[0].to, md5Of(archive(4)));
    ASSERT_EQ(idx.entries[0].patches.size(), 2u);
    for (int v : {3, 2}) {
        SCOPED_TRACE(v);
        const auto* patch = idx.find(md5Of(archive(4)), md5Of(archive(v)));
        ASSERT_NE(patch, nullptr);
        const auto bytes = vt::readFile(out() / en::patchPath(md5Of(archive(4)), md5Of(archive(v))));
        EXPECT_EQ(patch->size, static_cast<std::int64_t>(bytes.size()));
        EXPECT_EQ(patch->sha256, sha256Of(bytes));
        EXPECT_LT(bytes.size(), 2000u);
        EXPECT_EQ(applied(archive(v), md5Of(archive(4))), archive(4));
    }
    EXPECT_EQ(idx.find(md5Of(archive(4)), md5Of(archive(1))), nullptr);
    // The timestamp ties the index to its files.xml.
    EXPECT_EQ(idx.timestamp, kf::readManifestFile(out() / "files.xml")->timestamp);

    // Only the patches to the current version are served; the kept versions are not in the
    // release, and no more of them than the history needs (the current one and two more).
    std::vector<std::string> served;
    for (const auto& e : fs::recursive_directory_iterator(out() / "deltas"))
        if (e.is_regular_file())
            served.push_back(e.path().lexically_relative(out()).generic_string());
    std::sort(served.begin(), served.end());
    std::vector<std::string> expected = {en::patchPath(md5Of(archive(4)), md5Of(archive(2))),
                                         en::patchPath(md5Of(archive(4)), md5Of(archive(3)))};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(served, expected);
    std::size_t kept = 0;
    for (const auto& e : fs::directory_iterator(dir / "release.versions"))
        kept += e.path().filename().string().size() == 32;
    EXPECT_EQ(kept, 3u);
    // Progress was shown as the patches were made.
    EXPECT_FALSE(lines.empty());

    // Publishing again unchanged makes nothing anew.
    const auto again = publish(2);
    EXPECT_EQ(again.patchesMade, 0u);
    EXPECT_EQ(again.patchesReused, 2u);
}

TEST_F(DeltaPublish, APatchOverHalfTheBz2IsDroppedAndNotTriedAgain) {
    vt::writeFile(src() / "movie.bin", vt::sampleContent(1 << 20, 1));
    publish();
    vt::writeFile(src() / "movie.bin", vt::sampleContent(1 << 20, 2)); // nothing in common
    auto s = publish();
    EXPECT_EQ(s.patchesDropped, 1u);
    EXPECT_TRUE(index().entries.empty());
    EXPECT_FALSE(fs::exists(out() / "deltas"));
    s = publish();
    EXPECT_EQ(s.patchesDropped + s.patchesMade, 0u);
}

TEST_F(DeltaPublish, TheIndexIsSignedWithTheReleaseKeyAndTheStoreStaysOutOfTheRelease) {
    const auto keyFile = dir / "release.key";
    const auto publicKey = kf::writeKeyPair(keyFile);
    vt::writeFile(src() / "world.pak", archive(0));
    publish(3, keyFile);
    vt::writeFile(src() / "world.pak", archive(1));
    publish(3, keyFile);
    const auto text = vt::readFile(out() / "deltas.xml");
    const auto key = en::parseReleaseKey(publicKey);
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(en::signedLength(text, *key).has_value());
    EXPECT_EQ(index().entries.size(), 1u);

    kf::PublishOptions inside{src(), out(), {}, {}, {}, {}};
    inside.versions = out() / "versions";
    EXPECT_THROW(kf::publish(inside), vantorel::platform::Exception);
}
