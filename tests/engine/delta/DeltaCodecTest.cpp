// Patches between versions of a file: made and applied, refused when damaged, made for
// another old file or another length; and the index that lists them.
#include "engine/delta/DeltaIndex.h"
#include "engine/delta/PatchCodec.h"
#include "tests/support/Digests.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

using namespace vantorel;
using namespace vantorel::engine;
namespace fs = std::filesystem;

namespace {

using vantorel::test::md5Of;

// Owns one descriptor and closes it at the end of its scope; a copy would close the same number
// twice. The mode 0644 counts only when the flags hold O_CREAT.
struct Fd {
    int fd;
    explicit Fd(const fs::path& p, int flags = O_RDONLY) : fd(::open(p.c_str(), flags | O_CLOEXEC, 0644)) {}
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// Gives each test an old and a new content, and a way to apply patches through real files, since
// applyPatch works on descriptors.
struct PatchFiles : ::testing::Test {
    test::TempDir dir{"vantorel-patch"};
    std::string oldContent = test::sampleContent(3 << 20, 5);
    std::string newContent;

    void SetUp() override {
        // A small edit, an insertion and a new tail: what a game archive's update looks like.
        newContent = oldContent;
        // XOR with a value other than zero is sure to change the byte, whatever the sample holds
        // there.
        newContent[1000] ^= 0x55;
        // Everything after 2 MiB moves by 4096 bytes, so a patch has to find the last 1 MiB of old
        // content at another offset.
        newContent.insert(2 << 20, test::sampleContent(4096, 6));
        newContent += test::sampleContent(70000, 7);
    }
    void put(const std::string& name, const std::string& content) {
        // The stream is a temporary, closed at the end of the statement, so the content is on file
        // before apply opens it.
        std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << content;
    }
    // Applies the patch file `patch` to the file `old`; the outcome and the output's MD5.
    std::pair<PatchOutcome, Digest> apply(const std::string& old, const std::string& patch, std::int64_t length) {
        // The output is opened without O_TRUNC, so a longer output of an earlier call would leave
        // its tail behind.
        fs::remove(dir / "out");
        Fd o(dir / old), p(dir / patch), out(dir / "out", O_RDWR | O_CREAT);
        Digest md5{};
        const auto outcome = applyPatch(o.fd, p.fd, out.fd, length, md5);
        return {outcome, md5};
    }
};

} // namespace

TEST_F(PatchFiles, APatchIsSmallAndRemakesTheNewFileExactly) {
    for (const int level : {3, 19}) {
        const auto patch = makePatch(oldContent, newContent, level, newContent.size());
        ASSERT_TRUE(patch.has_value()) << level;
        // The patch has to carry 4096 + 70000 inserted bytes and the one edited, 74097 in all; a
        // patch that missed the shifted old content would need about 1 MiB more.
        EXPECT_LT(patch->size(), 120000u) << level; // the new bytes, little more
        put("old", oldContent);
        put("patch", *patch);
        const auto [outcome, md5] = apply("old", "patch", static_cast<std::int64_t>(newContent.size()));
        EXPECT_EQ(outcome, PatchOutcome::Applied) << level;
        EXPECT_EQ(md5, md5Of(newContent)) << level;
        std::ifstream in(dir / "out", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), newContent) << level;
    }
    // Over the limit it gives nothing.
    EXPECT_FALSE(makePatch(oldContent, newContent, 3, 1000).has_value());
}

TEST_F(PatchFiles, WhatIsNotTheRightPatchForThisFileIsNeverTakenForIt) {
    const auto patch = *makePatch(oldContent, newContent, 3, newContent.size());
    const auto length = static_cast<std::int64_t>(newContent.size());
    put("old", oldContent);
    std::string otherOld = oldContent;
    // The length stays the same and one bit differs, so only the content can tell the two old
    // files apart.
    otherOld[2'500'000] ^= 1; // another version the patch was not made from
    put("other-old", otherOld);
    std::string flipped = patch;
    flipped[flipped.size() / 2] ^= 0x20;

    struct Row {
        const char* name;
        std::string patch;
        const char* old;
        std::int64_t length;
        std::vector<PatchOutcome> outcomes; // any of these, and never the new file's MD5
    };
    // Two rows allow Applied as well: decoding may run to the right length and still give wrong
    // bytes. The outcome alone is therefore no proof of the new file, and a caller has to compare
    // the MD5.
    const Row rows[] = {
        {"cut short", patch.substr(0, patch.size() - 100), "old", length, {PatchOutcome::Damaged}},
        {"bytes after the frame", patch + "xyz", "old", length, {PatchOutcome::Damaged}},
        {"not zstd", std::string(5000, 'x'), "old", length, {PatchOutcome::Damaged}},
        {"empty", "", "old", length, {PatchOutcome::Damaged}},
        {"a flipped byte", flipped, "old", length, {PatchOutcome::Damaged, PatchOutcome::Applied}},
        {"list says longer", patch, "old", length + 1, {PatchOutcome::WrongLength}},
        {"list says shorter", patch, "old", length - 1, {PatchOutcome::WrongLength}},
        {"made from another old file", patch, "other-old", length, {PatchOutcome::Applied, PatchOutcome::Damaged}},
    };
    for (const auto& row : rows) {
        put("patch", row.patch);
        const auto [outcome, md5] = apply(row.old, "patch", row.length);
        EXPECT_NE(std::find(row.outcomes.begin(), row.outcomes.end(), outcome), row.outcomes.end()) << row.name;
        if (outcome == PatchOutcome::Applied) {
            EXPECT_NE(md5, md5Of(newContent)) << row.name;
        }
    }
}

TEST(DeltaIndex, RoundTripsAndRefusesWhatIsNotAnIndex) {
    DeltaIndex index;
    // The quarter is exact in a double, so the comparison after parsing can ask for equality and
    // shows that the fraction is kept.
    index.timestamp = 1700000000.25;
    // The ampersand must be escaped in the XML and come back as it was.
    DeltaEntry entry{"data\\world & more.pak", md5Of("new"), {}};
    entry.patches.push_back({md5Of("v1"), 1234, {}});
    entry.patches.push_back({md5Of("v2"), 99, {}});
    // Only the second patch gets this digest, so the search for "abab" further down can hit no
    // other.
    entry.patches[1].sha256.fill(0xab);
    index.entries.push_back(entry);
    const std::string text = renderDeltaIndex(index);
    const auto back = parseDeltaIndex(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->timestamp, index.timestamp);
    ASSERT_EQ(back->entries.size(), 1u);
    EXPECT_EQ(back->entries[0].path, entry.path);
    // The new file's digest comes first, then the old one's. The two lookups below that find
    // nothing fail one on each side: v3 is no old version, v1 no new file.
    const DeltaPatch* p = back->find(md5Of("new"), md5Of("v2"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, 99);
    EXPECT_EQ(p->sha256, entry.patches[1].sha256);
    EXPECT_EQ(back->find(md5Of("new"), md5Of("v3")), nullptr);
    EXPECT_EQ(back->find(md5Of("v1"), md5Of("v1")), nullptr);
    EXPECT_EQ(patchPath(md5Of("new"), md5Of("v1")),
              "deltas/" + digestToHex(md5Of("new")) + "/" + digestToHex(md5Of("v1")) + ".zst");

    // Changes the first match only. If the text is not found, replace throws std::out_of_range, so
    // a changed index format fails the test instead of leaving a case undamaged.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Among these are a negative size, a size with a letter after its digits, a digest with a
    // character that is not hex, a hash of 33 digits instead of 32, and an index cut in half.
    const std::string bad[] = {
        "",
        "<files/>",
        replaced("size=\"99\"", "size=\"-1\""),
        replaced("size=\"99\"", "size=\"9x\""),
        replaced("sha256=\"abab", "sha256=\"zbab"),
        replaced(" hash=\"", " hash=\"0"),
        text.substr(0, text.size() / 2),
    };
    for (const auto& t : bad)
        EXPECT_FALSE(parseDeltaIndex(t).has_value()) << t;
}
