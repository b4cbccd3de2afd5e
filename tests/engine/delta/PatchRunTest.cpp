// Whole runs against a release published with patches: the table of what a launcher does
// with a patch it can use, one it cannot, and one it must not trust.
#include "tests/engine/UpdateRunFixture.h"

#include "engine/delta/DeltaIndex.h"
#include "engine/delta/PatchCodec.h"
#include "tests/engine/StagedFiles.h"
#include "engine/manifest/ManifestSignature.h"
#include "platform/Text.h"
#include "tests/support/Digests.h"
#include "tests/support/Files.h"
#include "tests/support/SampleGame.h"
#include "tests/support/ScriptedServer.h"
#include "tools/kitforge/keygen/SigningKey.h"
#include "tools/kitforge/publish/Publisher.h"

#include <functional>
#include <sys/statvfs.h>

using namespace vantorel;
using namespace vantorel::test;
using engine::RunOutcome;
namespace fs = std::filesystem;

namespace {

const std::string& version1() {
    static const std::string v = sampleContent(3 << 19, 7); // 1.5 MiB
    return v;
}
const std::string& version2() {
    static const std::string v = [] {
        std::string s = version1();
        s[5000] ^= 0x11;
        s.insert(1 << 20, sampleContent(100'000, 8)); // new bytes a patch must carry
        return s;
    }();
    return v;
}

constexpr char kPak[] = "data/world.pak";
constexpr char kPakBz2[] = "data\\world.pak.bz2";

class PatchRun : public UpdateRunFixture {
protected:
    TempDir game{"vantorel-game"};
    TempDir versions{"vantorel-versions"};
    TempDir keys{"vantorel-keys"};
    std::optional<fs::path> key;
    std::u16string publicKey;

    void signReleases() {
        key = keys / "release.key";
        publicKey = platform::utf8ToUtf16(kitforge::writeKeyPair(*key));
    }
    void publishVersion(const std::string& pak) {
        writeFile(game / kPak, pak);
        writeFile(game / "readme.txt", "the readme");
        kitforge::PublishOptions options{game.path(), releaseDir.path(), {}, {}, {}, {}};
        options.versions = versions.path();
        options.sign = key;
        kitforge::publish(options);
    }
    engine::DeltaIndex index() const {
        const std::string text = readFile(releaseDir / "deltas.xml");
        return engine::parseDeltaIndex(text).value();
    }
    fs::path patchFile() const { return releaseDir / engine::patchPath(md5Of(version2()), md5Of(version1())); }
    // Rewrites deltas.xml (unsigned) after `change`.
    void rewriteIndex(const std::function<void(engine::DeltaPatch&)>& change) {
        auto idx = index();
        change(idx.entries.at(0).patches.at(0));
        writeFile(releaseDir / "deltas.xml", engine::renderDeltaIndex(idx));
    }
    static bool fetchedPatch(const RunResult& r) {
        const auto gets = r.gets();
        return std::any_of(gets.begin(), gets.end(), [](const std::string& g) { return g.ends_with(".zst"); });
    }
    static bool fetchedWhole(const RunResult& r) {
        for (const auto& batch : r.batches())
            if (std::find(batch.begin(), batch.end(), kPakBz2) != batch.end())
                return true;
        return false;
    }
    std::vector<fs::path> stagedFiles() const { return engine::test_files::stagedFiles(install.path(), true); }
    RunOptions options() const {
        RunOptions o;
        o.releaseKey = publicKey;
        return o;
    }
};

} // namespace

TEST_F(PatchRun, ScenarioTable) {
    struct Row {
        const char* name;
        bool signedRelease = false;
        std::function<void()> before; // after version 2 is published, before the run
        bool patched = true;          // else: fetched whole
    };
    const Row rows[] = {
        {"a patch applied", false, [] {}, true},
        {"a signed release's patch applied", true, [] {}, true},
        {"the player has a version no patch starts from", false,
         [this] {
             std::string mine = version1();
             mine[10] ^= 1;
             writeFile(this->install / kPak, mine);
         },
         false},
        {"a damaged patch", false,
         [this] {
             std::string bytes = readFile(this->patchFile());
             bytes[bytes.size() / 2] ^= 0x40;
             writeFile(this->patchFile(), bytes);
         },
         false},
        {"a wrong SHA-256 in the index", false,
         [this] { this->rewriteIndex([](engine::DeltaPatch& p) { p.sha256[0] ^= 1; }); }, false},
        {"an index without a signature under a key", true, [this] { this->rewriteIndex([](engine::DeltaPatch&) {}); },
         false},
        {"an index signed with another key", true,
         [this] {
             const std::string text = readFile(this->releaseDir / "deltas.xml");
             const auto body = engine::splitSignedManifest(text)->body;
             const auto other = kitforge::SigningKey::generate();
             writeFile(this->releaseDir / "deltas.xml", other.signManifest(body));
         },
         false},
        {"an index of another list", false,
         [this] {
             auto idx = this->index();
             idx.timestamp -= 1;
             writeFile(this->releaseDir / "deltas.xml", engine::renderDeltaIndex(idx));
         },
         false},
        {"a patch that would grow past the list's length", false,
         [this] {
             const auto longer = *engine::makePatch(version1(), version2() + "and more", 3, 1 << 20);
             writeFile(this->patchFile(), longer);
             this->rewriteIndex([&longer](engine::DeltaPatch& p) {
                 p.size = static_cast<std::int64_t>(longer.size());
                 p.sha256 = sha256Of(longer);
             });
         },
         false},
        {"no patch on the server", false, [this] { fs::remove(this->patchFile()); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(releaseDir.path());
        fs::remove_all(versions.path());
        fs::create_directories(versions.path());
        for (const auto& e : fs::directory_iterator(install.path()))
            if (e.path() != launcher)
                fs::remove_all(e.path());
        key.reset();
        publicKey.clear();
        fs::remove(keys / "release.key");
        fs::remove(keys / "release.key.pub");
        if (row.signedRelease)
            signReleases();

        publishVersion(version1());
        ASSERT_EQ(run(options()).outcome, RunOutcome::Updated);
        publishVersion(version2());
        ASSERT_TRUE(fs::exists(patchFile()));
        row.before();

        const auto r = run(options());
        EXPECT_EQ(r.outcome, RunOutcome::Updated);
        EXPECT_TRUE(r.boxes.empty()) << platform::utf16ToUtf8(r.boxes.at(0).text);
        EXPECT_EQ(local(kPak), version2());
        EXPECT_EQ(fetchedWhole(r), !row.patched);
        if (row.patched) {
            EXPECT_TRUE(fetchedPatch(r));
        }
        // Nothing staged stays behind.
        for (const auto& e : fs::recursive_directory_iterator(install.path())) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(engine::isStagedName(name) || name.ends_with(".resume") || name.ends_with(".resume-patch"))
                << e.path();
        }
    }
}

TEST_F(PatchRun, ARunStoppedWhileFetchingThePatchKeepsTheOldFileAndTheNextFinishes) {
    publishVersion(version1());
    ASSERT_EQ(run().outcome, RunOutcome::Updated);
    publishVersion(version2());
    RunOptions slow;
    slow.maxRate = 16 << 10; // the patch takes seconds
    slow.stopAfter = std::chrono::milliseconds(1500);
    const auto stopped = run(slow);
    EXPECT_EQ(stopped.outcome, RunOutcome::Stopped);
    EXPECT_TRUE(fetchedPatch(stopped));
    EXPECT_EQ(local(kPak), version1());
    const auto parts = stagedFiles();
    ASSERT_EQ(parts.size(), 1u);
    const auto kept = static_cast<std::int64_t>(fs::file_size(parts[0]));
    EXPECT_GT(kept, 0);

    RunOptions relayed;
    relayed.viaRelay = true;
    const auto next = run(relayed);
    EXPECT_EQ(next.outcome, RunOutcome::Updated);
    EXPECT_EQ(local(kPak), version2());
    EXPECT_TRUE(fetchedPatch(next) || kept == static_cast<std::int64_t>(fs::file_size(patchFile())));
    EXPECT_FALSE(fetchedWhole(next));
    // The next run asked only for what the stopped one had not received.
    const std::string patchUrl = "/" + patchFile().lexically_relative(releaseDir.path()).generic_string();
    std::vector<RelayedRequest> patchRequests;
    for (const auto& q : next.relayed)
        if (q.path == patchUrl)
            patchRequests.push_back(q);
    const auto patchSize = static_cast<std::int64_t>(fs::file_size(patchFile()));
    if (kept == patchSize) {
        EXPECT_TRUE(patchRequests.empty()); // it was all there: only checked and applied
    } else {
        ASSERT_EQ(patchRequests.size(), 1u);
        EXPECT_EQ(patchRequests[0].rangeStart, kept);
        EXPECT_EQ(static_cast<std::int64_t>(patchRequests[0].bytes), patchSize - kept);
    }
    EXPECT_EQ(stagedFiles(), std::vector<fs::path>{});
}

// A patch cut off part way is continued by the next run from the bytes the first one kept:
// the patch is named by its content and checked whole, so the kept bytes need no record of
// their own beyond which patch they start.
TEST_F(PatchRun, ACutPatchIsContinuedByTheNextRun) {
    using Kind = RelayRule::Kind;
    constexpr std::int64_t kCut = 20000;
    constexpr std::int64_t kNoRequest = -2;
    constexpr std::int64_t kWhole = -1;
    struct Row {
        const char* name;
        std::vector<RelayRule> relay;                      // of the second run
        std::function<void(const fs::path& part)> between; // what happens to the kept part
        std::int64_t askedFrom;                            // the second run's Range start for the patch
        std::int64_t served;                               // the patch's bytes it got (kWhole: all)
        bool patched;
    };
    const Row rows[] = {
        {"the server sends the rest", {}, [](const fs::path&) {}, kCut, kCut, true},
        {"the server sends the whole patch instead",
         {{"", Kind::IgnoreRange, 0, 503, {}, -1}},
         [](const fs::path&) {},
         kCut,
         kWhole,
         true},
        // Another name for the part (a hard link to a file elsewhere) would have that file
        // written: the part is not taken up, and the patch is fetched anew.
        {"the kept part has another name",
         {},
         [this](const fs::path& part) { fs::create_hard_link(part, this->install / "elsewhere.bin"); },
         kWhole,
         kWhole,
         true},
        {"the kept bytes were damaged",
         {},
         [](const fs::path& part) {
             std::string bytes = readFile(part);
             bytes[100] ^= 0x20;
             writeFile(part, bytes);
         },
         kCut,
         kCut,
         false},
        {"the player's file is no longer the version the patch starts from",
         {},
         [this](const fs::path&) {
             std::string mine = version1();
             mine[10] ^= 1;
             writeFile(this->install / kPak, mine);
         },
         kNoRequest,
         kNoRequest,
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(releaseDir.path());
        fs::remove_all(versions.path());
        fs::create_directories(versions.path());
        for (const auto& e : fs::directory_iterator(install.path()))
            if (e.path() != launcher)
                fs::remove_all(e.path());
        publishVersion(version1());
        ASSERT_EQ(run().outcome, RunOutcome::Updated);
        publishVersion(version2());
        const std::string patchUrl = "/" + patchFile().lexically_relative(releaseDir.path()).generic_string();
        const auto patchSize = static_cast<std::int64_t>(fs::file_size(patchFile()));
        ASSERT_GT(patchSize, 2 * kCut);

        // The patch is cut after kCut bytes every time, and the whole file cannot be had
        // either: the run fails with the patch's first bytes on disk.
        RunOptions cut;
        cut.viaRelay = true;
        cut.relay = {{patchUrl, Kind::CutAt, static_cast<std::uint64_t>(kCut), 503, {}, -1},
                     {"/download.php", Kind::Status, 0, 404, {}, -1}};
        const auto first = run(cut);
        EXPECT_NE(first.outcome, RunOutcome::Updated);
        EXPECT_TRUE(local(kPak) == version1());
        const auto parts = stagedFiles();
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(fs::file_size(parts[0]), static_cast<std::uintmax_t>(kCut));
        row.between(parts[0]);
        const std::string kept = readFile(parts[0]);

        RunOptions again;
        again.viaRelay = true;
        again.relay = row.relay;
        const auto next = run(again);
        EXPECT_EQ(next.outcome, RunOutcome::Updated);
        EXPECT_TRUE(local(kPak) == version2());
        std::vector<RelayedRequest> patchRequests;
        for (const auto& q : next.relayed)
            if (q.path == patchUrl)
                patchRequests.push_back(q);
        if (row.askedFrom == kNoRequest) {
            EXPECT_TRUE(patchRequests.empty());
        } else {
            ASSERT_EQ(patchRequests.size(), 1u);
            EXPECT_EQ(patchRequests[0].rangeStart, row.askedFrom);
            // Only the bytes after the kept ones, or the whole patch.
            EXPECT_EQ(static_cast<std::int64_t>(patchRequests[0].bytes),
                      row.served == kWhole ? patchSize : patchSize - row.served);
        }
        if (fs::exists(install / "elsewhere.bin")) {
            EXPECT_TRUE(readFile(install / "elsewhere.bin") == kept);
            fs::remove(install / "elsewhere.bin");
        }
        EXPECT_EQ(fetchedWhole(next), !row.patched);
        EXPECT_EQ(stagedFiles(), std::vector<fs::path>{});
        EXPECT_FALSE(fs::exists(install / "data/.world.pak.resume-patch"));
    }
}

// A patch that cannot be had whole leaves the file to come whole in the same run; the part
// kept of the patch is of no more use then, and goes with its record.
TEST_F(PatchRun, APatchPartGoesWhenTheFileComesWholeInTheSameRun) {
    publishVersion(version1());
    ASSERT_EQ(run().outcome, RunOutcome::Updated);
    publishVersion(version2());
    const std::string patchUrl = "/" + patchFile().lexically_relative(releaseDir.path()).generic_string();
    RunOptions cut;
    cut.viaRelay = true;
    cut.relay = {{patchUrl, RelayRule::Kind::CutAt, 20000, 503, {}, -1}};
    const auto r = run(cut);
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    EXPECT_TRUE(fetchedWhole(r));
    EXPECT_TRUE(local(kPak) == version2());
    EXPECT_EQ(stagedFiles(), std::vector<fs::path>{});
    EXPECT_FALSE(fs::exists(install / "data/.world.pak.resume-patch"));
}

// An answer with another part than the rest asked for is never put after the kept bytes:
// the patch is asked for again from its first byte.
TEST_F(PatchRun, APartOtherThanTheRestAskedForStartsThePatchOver) {
    publishVersion(version1());
    ASSERT_EQ(run().outcome, RunOutcome::Updated);
    publishVersion(version2());
    const std::string patchUrl = "/" + patchFile().lexically_relative(releaseDir.path()).generic_string();
    const std::string patch = readFile(patchFile());
    RunOptions cut;
    cut.viaRelay = true;
    cut.relay = {{patchUrl, RelayRule::Kind::CutAt, 30000, 503, {}, -1},
                 {"/download.php", RelayRule::Kind::Status, 0, 404, {}, -1}};
    ASSERT_NE(run(cut).outcome, RunOutcome::Updated);
    ASSERT_EQ(stagedFiles().size(), 1u);

    // Whatever is asked for, this server sends the whole patch as a part from byte 0. Had
    // the run put it after the kept bytes, the patch would be too long, and the whole file
    // (which this server does not have) would be fetched.
    const std::string size = std::to_string(patch.size());
    ScriptedServer server(
        {{"/files.xml", ScriptedReply::ok(readFile(releaseDir / "files.xml"))},
         {"/deltas.xml", ScriptedReply::ok(readFile(releaseDir / "deltas.xml"))},
         {patchUrl,
          ScriptedReply{"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" + std::to_string(patch.size() - 1) +
                        "/" + size + "\r\nContent-Length: " + size + "\r\nConnection: close\r\n\r\n" + patch}}});
    RunOptions scripted;
    scripted.baseUrl = server.baseUrl();
    const auto r = run(scripted);
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_TRUE(local(kPak) == version2());
    EXPECT_EQ(stagedFiles(), std::vector<fs::path>{});
}

TEST_F(PatchRun, AFreshInstallationFetchesAsBeforeWithoutAskingForPatches) {
    publishVersion(version1());
    publishVersion(version2());
    ASSERT_TRUE(fs::exists(releaseDir / "deltas.xml"));
    const auto r = run();
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    EXPECT_EQ(r.gets(), std::vector<std::string>{"/files.xml"});
    EXPECT_TRUE(fetchedWhole(r));
    EXPECT_TRUE(local(kPak) == version2());
}

TEST_F(PatchRun, ARunWithoutRoomForTheLargestFileSaysSoAndFetchesNothing) {
    ReleaseEntry big{"data\\big.bin", sampleContent(4 << 20, 3)};
    big.length = 4 << 20; // as kitforge publish gives it
    release.timestamp(2.0).add({"small.txt", "small"}).add(big).write();
    struct statvfs s {};
    ASSERT_EQ(::statvfs(install.path().c_str(), &s), 0);
    RunOptions tight;
    // All but 1 MiB of the disk is the system's: the 4 MiB file cannot fit.
    tight.freeSpaceReserve = static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize) - (1 << 20);
    const auto r = run(tight);
    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].caption, u"Not enough disk space");
    EXPECT_NE(r.boxes[0].text.find(u"data\\big.bin"), std::u16string::npos);
    EXPECT_TRUE(r.batches().empty());
    EXPECT_EQ(r.gets(), std::vector<std::string>{"/files.xml"});
    EXPECT_FALSE(exists("small.txt"));
    EXPECT_FALSE(hasDataDat());
    EXPECT_TRUE(r.frontEnd.buttons.back());
}
