// Transfers that fail for a cause that may pass are tried again; a large file cut off part
// way is resumed at the block the cut fell in, within a run and across runs; a limit on
// the run's bandwidth. The runs reach the server through a relay that cuts connections and
// answers Range requests.
#include "tests/engine/UpdateRunFixture.h"

#include "engine/bz2/StreamDecoder.h"
#include "engine/install/DigestCache.h"
#include "engine/transfer/ResumeRecord.h"
#include "tests/support/Files.h"
#include "tests/support/SampleGame.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace vantorel;
using namespace vantorel::test;
using engine::RunOutcome;
using Kind = RelayRule::Kind;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The output buffer allows for bzip2's worst case, one percent more than the input plus 600 bytes:
// 1,500,000 bytes get 1,515,600. The call replaces size with the real length, to which the string
// is then cut. The level sets the block size in steps of 100 kB, so it also decides where the
// blocks of the stream fall.
std::string compressAt(const std::string& plain, int level) {
    unsigned size = static_cast<unsigned>(plain.size() + plain.size() / 100 + 600);
    std::string out(size, '\0');
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(plain.data()),
                                       static_cast<unsigned>(plain.size()), level, 0, 0),
              BZ_OK);
    out.resize(size);
    return out;
}

// Where the blocks of a stream begin.
std::vector<bz2::ResumePoint> blockStarts(const std::string& compressed) {
    // The decoded bytes are thrown away and only the boundaries kept. Returning true from write
    // and endStream lets the decoder go on to the end of the stream.
    struct Collect : bz2::DecodeConsumer {
        std::vector<bz2::ResumePoint> points;
        bool write(const char*, std::size_t) override { return true; }
        bool endStream() override { return true; }
        void blockBoundary(const bz2::ResumePoint& next) override { points.push_back(next); }
    } collect;
    auto decoder = bz2::makeStreamDecoder(2, collect);
    EXPECT_TRUE(decoder->feed(compressed.data(), compressed.size()));
    EXPECT_TRUE(decoder->finish());
    return collect.points;
}

// The request for the rest starts at the byte of the last block whose marker arrived whole.
std::int64_t expectedRangeStart(const std::vector<bz2::ResumePoint>& starts, std::uint64_t cut) {
    // Stays at -1 when no marker arrived whole, which is also how a relayed request without a
    // Range reads.
    std::int64_t best = -1;
    // A block marker is 48 bits long and need not begin on a byte. A block at bit 803 needs 851
    // bits, so a cut at 107 bytes (856 bits) allows resuming at byte 100, while a cut at 106 (848
    // bits) falls back to the block before. The starts are in stream order, so the last match
    // wins.
    for (const auto& s : starts)
        if (s.bit + 48 <= cut * 8)
            best = static_cast<std::int64_t>(s.byte());
    return best;
}

// Each test gets a fixture of its own, but the cases inside a test share one installation. Their
// loops therefore remove what the case before installed or recorded before they run again.
class ResumeAndRetry : public UpdateRunFixture {
protected:
    static constexpr const char* kBig = "/big.bin.bz2";
    std::string plain = sampleContent(1500000, 41);
    // Must stay below plain: members are initialised in the order they are declared, and this one
    // reads it.
    std::string compressed = compressAt(plain, 1); // blocks of 100 kB: about fifteen of them

    // One large file (its claimed size makes it a request of its own) and one small one.
    void largeRelease(const std::string& served) {
        // Without the clearing, a second call would add the same two files again.
        // expectInstalled() also counts on small.txt being entry 1. What is served is given apart
        // from the plain content, so a test can hand out a damaged stream for a correct entry.
        release.entries().clear();
        release.timestamp(2.0)
            .add({"big.bin", plain, false, false, {}, 10000000, {}, served})
            .add({"small.txt", sampleContent(3000, 42)})
            .write();
    }
    void expectInstalled() {
        // Compared as a bool, since EXPECT_EQ would print both strings of 1.5 MB when they differ.
        EXPECT_TRUE(local("big.bin") == plain) << "big.bin differs";
        EXPECT_EQ(local("small.txt"), release.entries()[1].content);
    }
    // Keeps the order in which the relay logged the requests, so index 0 is the first try and
    // index 1 the first retry.
    std::vector<RelayedRequest> bigRequests(const RunResult& r) const {
        std::vector<RelayedRequest> out;
        for (const auto& q : r.relayed)
            if (q.path == kBig)
                out.push_back(q);
        return out;
    }
    // Looks for the resume record, not for the staged bytes: the name of the staged file is kept
    // inside the record.
    bool keptPart() const { return fs::exists(install / ".big.bin.resume"); }
    // Finds staging files and records left anywhere below the installation by their leading dot.
    // The digest cache is left out because it is meant to stay between runs. An empty result means
    // that the run cleaned up after itself.
    std::vector<std::string> hiddenFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(install.path()))
            if (e.path().filename().string().front() == '.' && e.path().filename() != engine::kDigestCacheName)
                out.push_back(e.path().filename().string());
        return out;
    }
    // Searches the whole history of codes, because a run that recovers goes on to show later ones.
    static bool showedTryingAgain(const RunResult& r) {
        return std::find(r.frontEnd.statusCodes.begin(), r.frontEnd.statusCodes.end(), -13) !=
               r.frontEnd.statusCodes.end();
    }
};

} // namespace

// Cuts the large file's first answer at a chosen byte and checks where the second request begins.
// The expected start is worked out from the stream's real block positions, separately from the
// run.
TEST_F(ResumeAndRetry, ACutLargeFileIsResumedFromTheByteThatHoldsTheNextBlock) {
    const auto starts = blockStarts(compressed);
    // The cases use blocks 2 and 3 and the middle one, which must exist and lie apart.
    ASSERT_GE(starts.size(), 8u);
    const auto& mid = starts[starts.size() / 2];
    // Takes the last block that begins exactly on a byte, or the middle block if there is none. A
    // cut there leaves out the whole of that block's marker: with the block at bit 8000 and a cut
    // at byte 1000, 8048 is more than 8000, so the request goes back to the block before.
    std::uint64_t aligned = mid.byte();
    for (const auto& s : starts)
        if (s.skipBits() == 0)
            aligned = s.byte();
    struct Case {
        const char* name;
        std::uint64_t cut;
    };
    // The end of a bzip2 stream is a 48-bit marker and a 32-bit checksum, padded to a byte, so a
    // cut 8 bytes early leaves only the first two bytes or so of it. A cut at 2 falls in the
    // four-byte header, before any block.
    const Case cases[] = {
        {"on a block boundary", aligned},
        {"inside a block", (starts[2].byte() + starts[3].byte()) / 2},
        {"inside the byte that holds a block's start", mid.byte() + 1},
        {"inside the stream's end marker", compressed.size() - 8},
        {"in the stream's header", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install / "big.bin");
        fs::remove(install / "small.txt");
        largeRelease(compressed);
        auto r = run({.viaRelay = true, .relay = {{kBig, Kind::CutAt, c.cut}}});
        EXPECT_EQ(r.outcome, RunOutcome::Updated);
        EXPECT_TRUE(r.boxes.empty());
        expectInstalled();
        const auto big = bigRequests(r);
        ASSERT_EQ(big.size(), 2u);
        EXPECT_EQ(big[0].rangeStart, -1);
        const std::int64_t expected = expectedRangeStart(starts, c.cut);
        // Bytes 0 to 3 are the stream's header and the first block begins at byte 4, so resuming
        // there would save nothing but the header.
        if (expected > 4) {
            EXPECT_EQ(big[1].rangeStart, expected);
            EXPECT_EQ(big[1].status, 206);
            // Only the rest was fetched again.
            EXPECT_EQ(big[0].bytes, c.cut);
            // The two answers overlap by the cut less the expected start: the piece of the broken
            // block that had arrived is fetched a second time.
            EXPECT_EQ(big[1].bytes, compressed.size() - static_cast<std::uint64_t>(expected));
        } else {
            EXPECT_EQ(big[1].rangeStart, -1); // nothing worth resuming: fetched whole
        }
        EXPECT_TRUE(showedTryingAgain(r));
        EXPECT_EQ(hiddenFiles(), std::vector<std::string>{});
    }
}

TEST_F(ResumeAndRetry, WhatDoesNotContinueTheFirstAnswerIsFetchedWhole) {
    const auto starts = blockStarts(compressed);
    // A hundred bytes past the start of a block its 6-byte marker has arrived, so the retry does
    // send a Range, and the server's handling of it is what gets tested.
    const std::uint64_t cut = starts[starts.size() / 2].byte() + 100;
    struct Case {
        const char* name;
        std::vector<RelayRule> rules;
        std::vector<int> statuses; // of the requests for the large file
    };
    // Blocks of 200 kB in place of 100 kB put the boundaries elsewhere, so bytes from this stream
    // cannot continue the first one although both unpack to the same file.
    const std::string other = compressAt(plain, 2); // the same file compressed anew
    const fs::path served = releaseDir / "big.bin.bz2";
    // The callbacks change the file on the server once the first answer is cut. With the stream
    // compressed anew the range is answered 206 but does not fit what came before, so a third
    // request fetches the whole. With a file of 4 bytes the range begins past its end, hence 416.
    const Case cases[] = {
        {"a server that ignores Range", {{kBig, Kind::CutAt, cut}, {kBig, Kind::IgnoreRange}}, {200, 200}},
        {"the .bz2 replaced between the cut and the retry",
         {{kBig, Kind::CutAt, cut, 503, "", 1, false, [&] { writeFile(served, other); }}},
         {200, 206, 200}},
        {"a range outside the file",
         {{kBig, Kind::CutAt, cut, 503, "", 1, false, [&] { writeFile(served, "BZh1"); }}},
         {200, 416}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install / "big.bin");
        fs::remove(install / "small.txt");
        // Writes the right .bz2 to the server again, undoing what the callback of the case before
        // put there.
        largeRelease(compressed);
        auto r = run({.viaRelay = true, .relay = c.rules});
        std::vector<int> statuses;
        for (const auto& q : bigRequests(r))
            statuses.push_back(q.status);
        if (c.statuses.back() == 416) {
            // The file on the server is now too short to be the one the list names.
            EXPECT_EQ(r.outcome, RunOutcome::DownloadFailed);
            // Only the first two requests are fixed here; how many follow the 416 is left open.
            ASSERT_GE(statuses.size(), 2u);
            EXPECT_EQ(statuses[1], 416);
            continue;
        }
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(r.outcome, RunOutcome::Updated);
        EXPECT_TRUE(r.boxes.empty());
        expectInstalled();
        EXPECT_EQ(hiddenFiles(), std::vector<std::string>{});
    }
}

// The scenario table of failures: retried and then succeeding, retried and failing with
// the usual messages, not retried.
TEST_F(ResumeAndRetry, FailuresThatMayPassAreTriedAgainOthersAreNot) {
    std::string damaged = compressed;
    // Flipping bits in one byte keeps the length and the header, so the transfer itself succeeds
    // and the damage shows only when the stream is unpacked. The same bytes would come again,
    // which is why the table expects a single request.
    damaged[damaged.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        std::vector<RelayRule> rules;
        std::string served; // the large file's .bz2
        RunOutcome outcome;
        std::size_t bigRequests;    // for the large file
        std::u16string lastCaption; // of the last box; empty: no box
    };
    // A file that keeps failing is asked for four times, the first try and three retries. The
    // outcome depends on the failure: a refusing status such as 503 or 404 ends in Failed, while a
    // cut or a stream that cannot be unpacked ends in DownloadFailed. A failure of the list or of
    // a batch leaves the large file at one request.
    const Case cases[] = {
        {"503 twice, then the file", {{kBig, Kind::Status, 0, 503, "", 2}}, compressed, RunOutcome::Updated, 3, u""},
        {"429, then the file", {{kBig, Kind::Status, 0, 429, "", 1}}, compressed, RunOutcome::Updated, 2, u""},
        {"the list answered 502 once",
         {{"/files.xml", Kind::Status, 0, 502, "", 1}},
         compressed,
         RunOutcome::Updated,
         1,
         u""},
        {"a batch answered 500 once",
         {{"/download.php", Kind::Status, 0, 500, "", 1}},
         compressed,
         RunOutcome::Updated,
         1,
         u""},
        {"a cut three times, then the file",
         {{kBig, Kind::CutAt, 5000, 503, "", 3}},
         compressed,
         RunOutcome::Updated,
         4,
         u""},
        {"503 every time",
         {{kBig, Kind::Status, 0, 503, "", -1}},
         compressed,
         RunOutcome::Failed,
         4,
         u"Unable to download..."},
        {"a cut every time",
         {{kBig, Kind::CutAt, 5000, 503, "", -1}},
         compressed,
         RunOutcome::DownloadFailed,
         4,
         u"Unable to download..."},
        {"404", {{kBig, Kind::Status, 0, 404, "", -1}}, compressed, RunOutcome::Failed, 1, u"Unable to download..."},
        {"403", {{kBig, Kind::Status, 0, 403, "", -1}}, compressed, RunOutcome::Failed, 1, u"Unable to download..."},
        {"a damaged stream", {}, damaged, RunOutcome::DownloadFailed, 1, u"Unable to download..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install / "big.bin");
        fs::remove(install / "small.txt");
        fs::remove(install / "data.dat"); // a deep check: the previous big.bin is replaced
        // Gives the failing cases something to lose: the old content must still be there when the
        // new file never arrives whole.
        writeFile(install / "big.bin", "the previous big.bin");
        largeRelease(c.served);
        auto r = run({.viaRelay = true, .relay = c.rules});
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(bigRequests(r).size(), c.bigRequests);
        if (c.lastCaption.empty()) {
            EXPECT_TRUE(r.boxes.empty());
            expectInstalled();
            EXPECT_TRUE(showedTryingAgain(r));
        } else {
            ASSERT_FALSE(r.boxes.empty());
            EXPECT_EQ(r.boxes.back().caption, c.lastCaption);
            EXPECT_EQ(r.boxes.back().text, u"big.bin");
            EXPECT_EQ(r.frontEnd.lastStatus(), 3);
            EXPECT_EQ(local("big.bin"), "the previous big.bin");
            // With a single request there was no retry, so the front end must not have been told
            // of one.
            EXPECT_EQ(showedTryingAgain(r), c.bigRequests > 1);
        }
    }
}

// How long a hostile server can hold a run: a server that lets one file through on every
// try and then cuts uses up the run's budget of retries; one that accepts and never answers
// ends the run once no try may begin so long after the last progress; a list that trickles
// and is cut is given up at its deadline, all its tries together; a Retry-After on a 500
// is not waited for.
TEST_F(ResumeAndRetry, AHostileServerHoldsARunOnlySoLong) {
    {
        SCOPED_TRACE("one file through per try, then a cut");
        release.entries().clear();
        release.timestamp(2.0);
        std::size_t largest = 0;
        for (int i = 0; i < 12; ++i) {
            release.add({"f" + std::to_string(i) + ".bin", sampleContent(3000, 100 + i)});
            // The cut is set 64 bytes past the largest packed file, so whichever file leads a
            // batch arrives whole and the next one does not.
            largest = std::max(largest, bzip(release.entries().back().content).size());
        }
        release.write();
        auto r = run({.viaRelay = true, .relay = {{"/download.php", Kind::CutAt, largest + 64, 503, "", -1}}});
        EXPECT_EQ(r.outcome, RunOutcome::DownloadFailed);
        std::size_t batches = 0;
        for (const auto& q : r.relayed)
            batches += q.path == "/download.php";
        EXPECT_EQ(batches, 9u) << "one try and the run's eight retries";
        std::size_t installed = 0;
        for (int i = 0; i < 12; ++i)
            installed += exists("f" + std::to_string(i) + ".bin");
        // One file for each of the nine tries, which leaves three of the twelve missing and the
        // run without a data.dat.
        EXPECT_EQ(installed, 9u);
        EXPECT_FALSE(hasDataDat());
    }
    // Both scripted servers below hand out this list, and neither run receives the whole of it.
    const std::string xml = release.manifest();
    {
        SCOPED_TRACE("accepts and never answers");
        ScriptedReply silent = ScriptedReply::ok(xml);
        silent.sendAtOnce = 0;
        silent.stall = true;
        ScriptedServer server({{"/files.xml", silent}});
        // The first try gives up after 2 seconds and the second a little after 4, which is past
        // the limit of 4 seconds without progress, so no third connection is made.
        auto r = run({.baseUrl = server.baseUrl(), .stallTimeoutSeconds = 2, .noProgressLimit = 4000ms});
        EXPECT_EQ(r.outcome, RunOutcome::Failed);
        EXPECT_EQ(server.connections(), 2u) << "the third try would begin too long after the run began";
    }
    {
        SCOPED_TRACE("a list that trickles and is cut, again and again");
        ScriptedReply cut = ScriptedReply::ok(xml + std::string(100000, ' '));
        cut.bytes.resize(cut.bytes.size() - 90000); // the connection ends before the length given
        cut.sendAtOnce = 0;
        cut.trickle = 100ms;
        // A twentieth plus one byte makes at most twenty pieces, one every 100 ms: 11,000 bytes go
        // out in pieces of 551.
        cut.trickleBytes = cut.bytes.size() / 20 + 1; // two seconds a try
        ScriptedServer server({{"/files.xml", cut}});
        const auto started = std::chrono::steady_clock::now();
        // The first try takes two of the three seconds and the second is ended after about one
        // more. If each try had three seconds to itself, the second would run to its cut and
        // others would follow.
        auto r = run({.baseUrl = server.baseUrl(), .manifestDeadlineSeconds = 3});
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(r.outcome, RunOutcome::Failed);
        EXPECT_EQ(server.connections(), 2u);
        EXPECT_LT(took, 4500ms) << "the list's deadline covers all its tries";
    }
    {
        SCOPED_TRACE("a 500 asking for a long wait");
        largeRelease(compressed);
        const auto started = std::chrono::steady_clock::now();
        auto r = run({.viaRelay = true, .relay = {{kBig, Kind::Status, 0, 500, "20", 1}}});
        EXPECT_EQ(r.outcome, RunOutcome::Updated);
        // Ten seconds lies well below the 20 asked for and well above an ordinary retry, so the
        // bound tells the two apart.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
}

TEST_F(ResumeAndRetry, RetryAfterIsHonouredAndAStopEndsTheWaitAtOnce) {
    largeRelease(compressed);
    {
        const auto started = std::chrono::steady_clock::now();
        auto r = run({.viaRelay = true, .relay = {{kBig, Kind::Status, 0, 503, "1", 1}}});
        EXPECT_EQ(r.outcome, RunOutcome::Updated);
        // Slightly under the one second asked for, to allow for timer granularity.
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(950));
    }
    fs::remove(install / "big.bin");
    // The run before recorded the release as installed; without this file the next run checks the
    // files again and finds big.bin gone.
    fs::remove(install / "data.dat");
    const auto started = std::chrono::steady_clock::now();
    // The stop comes while the run is waiting out the hour it was asked for. Exactly one request
    // shows that it came during the wait, and the 5 second bound that the wait did not hold it.
    auto r = run({.stopAfter = std::chrono::milliseconds(600),
                  .viaRelay = true,
                  .relay = {{kBig, Kind::Status, 0, 503, "3600", -1}}});
    EXPECT_EQ(r.outcome, RunOutcome::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(bigRequests(r).size(), 1u);
    EXPECT_TRUE(r.boxes.empty());
}

TEST_F(ResumeAndRetry, ARunThatEndsDuringALargeFileLeavesItsPartForTheNextRun) {
    const auto starts = blockStarts(compressed);
    const std::uint64_t cut = compressed.size() * 6 / 10;
    largeRelease(compressed);
    struct Case {
        const char* name;
        RunOptions first;
    };
    // The first case has no retries, so the cut itself ends the run. In the second, the cut is
    // followed by a 503 asking for an hour, and the stop falls within that wait.
    const Case cases[] = {
        {"failed", {.retries = 0, .viaRelay = true, .relay = {{kBig, Kind::CutAt, cut, 503, "", -1}}}},
        {"stopped while waiting to try again",
         {.stopAfter = std::chrono::milliseconds(1500),
          .viaRelay = true,
          .relay = {{kBig, Kind::CutAt, cut}, {kBig, Kind::Status, 0, 503, "3600", -1, true}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install / "big.bin");
        fs::remove(install / "data.dat");
        auto first = run(c.first);
        EXPECT_NE(first.outcome, RunOutcome::Updated);
        ASSERT_TRUE(keptPart());
        // A part must never show under the file's final name, where it could pass for the finished
        // file.
        EXPECT_FALSE(exists("big.bin"));
        auto second = run({.viaRelay = true});
        EXPECT_EQ(second.outcome, RunOutcome::Updated);
        expectInstalled();
        const auto big = bigRequests(second);
        ASSERT_EQ(big.size(), 1u);
        EXPECT_EQ(big[0].rangeStart, expectedRangeStart(starts, cut));
        EXPECT_EQ(big[0].status, 206);
        // The cut leaves 40 percent of the stream to fetch, plus the start of the broken block.
        // With about fifteen blocks each is under a tenth of the file, so out of 1000 bytes at
        // most 500 may be fetched.
        EXPECT_LE(big[0].bytes, compressed.size() - cut + compressed.size() / 10);
        EXPECT_EQ(hiddenFiles(), std::vector<std::string>{});
    }
}

TEST_F(ResumeAndRetry, APartWhoseRecordLiesIsFetchedWholeAndRight) {
    const std::uint64_t cut = compressed.size() * 6 / 10;
    const fs::path recordPath = install / ".big.bin.resume";
    struct Case {
        const char* name;
        std::function<void(engine::ResumeRecord&)> lie;
        bool partShorter;
        std::vector<int> statuses;
    };
    // The first three lies show only once the resumed bytes are joined to the part, so a ranged
    // request (206) comes first and the whole file after it. A record with another hash, or one
    // that claims more bytes than the part holds, is turned down before anything is requested, so
    // the only request is for the whole file.
    const Case cases[] = {
        {"a wrong offset", [](engine::ResumeRecord& r) { r.next.bit += 8; }, false, {206, 200}},
        {"a wrong CRC", [](engine::ResumeRecord& r) { r.next.combined ^= 1; }, false, {206, 200}},
        {"a wrong count of bytes written", [](engine::ResumeRecord& r) { r.next.output -= 1; }, false, {206, 200}},
        {"another entry's record",
         [](engine::ResumeRecord& r) { r.hash[0] = r.hash[0] == '0' ? '1' : '0'; },
         false,
         {200}},
        {"a staged part shorter than the record", [](engine::ResumeRecord&) {}, true, {200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install / "big.bin");
        fs::remove(install / "data.dat");
        largeRelease(compressed);
        run({.retries = 0, .viaRelay = true, .relay = {{kBig, Kind::CutAt, cut, 503, "", -1}}});
        auto record = engine::readResumeRecord(recordPath);
        ASSERT_TRUE(record);
        // The record is read, changed and written back with the engine's own functions, so it
        // stays well-formed and only the changed value is wrong.
        c.lie(*record);
        ASSERT_TRUE(engine::writeResumeRecord(recordPath, *record));
        if (c.partShorter)
            fs::resize_file(install / record->staged, record->next.output - 1);
        auto r = run({.viaRelay = true});
        EXPECT_EQ(r.outcome, RunOutcome::Updated);
        EXPECT_TRUE(r.boxes.empty());
        expectInstalled();
        std::vector<int> statuses;
        for (const auto& q : bigRequests(r))
            statuses.push_back(q.status);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_EQ(hiddenFiles(), std::vector<std::string>{});
    }
}

// Staged parts and resume records are never opened through a link, and a part that is also
// a file elsewhere (a hard link) is dropped, not cut and rewritten: whatever someone put
// at those names, the file it leads to keeps its content.
TEST_F(ResumeAndRetry, NoLinkIsFollowedWhenStaging) {
    const std::uint64_t cut = compressed.size() * 6 / 10;
    TempDir elsewhere{"vantorel-victim"};
    const fs::path victim = elsewhere / "precious";
    struct Case {
        const char* name;
        // Run after a first run left a part and its record; returns the statuses expected of
        // the second run's requests for the large file.
        std::function<void(const engine::ResumeRecord&)> plant;
        std::vector<int> statuses;
    };
    // A link at the temporary name harms neither the part nor its record, so the run still resumes
    // with 206. When the part itself is a link it is dropped, and the file is fetched whole with
    // 200.
    const Case cases[] = {
        {"a link at the record's temporary name",
         [&](const engine::ResumeRecord&) { fs::create_symlink(victim, install / ".big.bin.resume.new"); },
         {206}},
        {"the part hard-linked to another file",
         [&](const engine::ResumeRecord& record) {
             // The victim begins with the part's own bytes and is longer than the record asks, so
             // neither length nor content gives a reason to refuse it; only the link does.
             writeFile(victim, readFile(install / record.staged) + "and more of someone's file");
             fs::remove(install / record.staged);
             fs::create_hard_link(victim, install / record.staged);
         },
         {200}},
        {"a link at the part's name",
         [&](const engine::ResumeRecord& record) {
             writeFile(victim, readFile(install / record.staged) + "and more of someone's file");
             fs::remove(install / record.staged);
             fs::create_symlink(victim, install / record.staged);
         },
         {200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install / "big.bin");
        fs::remove(install / "data.dat");
        // Plants overwrite the victim, so each case starts it afresh.
        writeFile(victim, "someone's file");
        largeRelease(compressed);
        run({.retries = 0, .viaRelay = true, .relay = {{kBig, Kind::CutAt, cut, 503, "", -1}}});
        const auto record = engine::readResumeRecord(install / ".big.bin.resume");
        ASSERT_TRUE(record);
        c.plant(*record);
        // Read after planting, because planting may itself rewrite the victim.
        const std::string before = readFile(victim);

        // The second run is cut as well, so that it writes its record again, then a third
        // finishes.
        auto r = run({.retries = 0, .viaRelay = true, .relay = {{kBig, Kind::CutAt, cut + 100000, 503, "", 1}}});
        EXPECT_EQ(readFile(victim), before) << "the file behind the link was written";
        std::vector<int> statuses;
        for (const auto& q : bigRequests(r))
            statuses.push_back(q.status);
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_FALSE(fs::is_symlink(install / ".big.bin.resume"));
        // Removes the planted link if it is still there, so that hiddenFiles() does not report it
        // at the end. This deletes the link, not the file it points to.
        fs::remove(install / ".big.bin.resume.new");
        auto last = run({.viaRelay = true});
        EXPECT_EQ(last.outcome, RunOutcome::Updated);
        expectInstalled();
        EXPECT_EQ(readFile(victim), before);
        EXPECT_EQ(hiddenFiles(), std::vector<std::string>{});
    }
}

TEST_F(ResumeAndRetry, TheBandwidthLimitHoldsTheRunsRate) {
    largeRelease(compressed);
    const auto started = std::chrono::steady_clock::now();
    auto r = run({.viaRelay = true, .maxRate = 512 * 1024});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    expectInstalled();
    // Everything the run fetched at 512 KiB/s, less the tenth of a second it may take at once.
    const double least = (static_cast<double>(r.relayedBytes) - 51200) / (512 * 1024);
    // Only a lower bound, so a slow machine cannot fail it. For 1,099,776 bytes, less 51,200, the
    // rate allows 2 seconds at best, and the test asks for at least 1.9.
    EXPECT_GE(seconds, least * 0.95);
}

// libcurl takes its proxy from http_proxy and leaves out the hosts in no_proxy.
TEST_F(ResumeAndRetry, RunsGoThroughTheProxyThePlayerSets) {
    struct Case {
        const char* name;
        const char* noProxy;
        bool throughProxy;
    };
    const Case cases[] = {{"http_proxy", nullptr, true},
                          {"http_proxy with the server in no_proxy", "127.0.0.1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install / "big.bin");
        fs::remove(install / "small.txt");
        fs::remove(install / "data.dat");
        largeRelease(compressed);
        CuttingProxy proxy("127.0.0.1:1"); // as a proxy it goes wherever a request names
        ::setenv("http_proxy", proxy.proxyUrl().c_str(), 1);
        if (c.noProxy)
            ::setenv("no_proxy", c.noProxy, 1);
        // The variables belong to the whole process, so they are set only around the run and
        // cleared before any check; otherwise later tests would be sent to a proxy that has
        // stopped.
        auto r = run();
        ::unsetenv("http_proxy");
        ::unsetenv("no_proxy");
        proxy.stop();
        EXPECT_EQ(r.outcome, RunOutcome::Updated);
        expectInstalled();
        const auto seen = proxy.requests();
        if (!c.throughProxy) {
            // Nothing reached the proxy, yet the files were installed, so the run went straight to
            // the server.
            EXPECT_TRUE(seen.empty());
            continue;
        }
        std::vector<std::string> paths;
        for (const auto& q : seen) {
            // A client talking to a proxy puts the full URL in its request line; a direct request
            // carries only the path.
            EXPECT_TRUE(q.absoluteTarget) << q.path;
            paths.push_back(q.method + " " + q.path);
        }
        // The large file has a request of its own, and small.txt comes with the batch that is
        // posted after it.
        EXPECT_EQ(paths, (std::vector<std::string>{"GET /files.xml", "GET /big.bin.bz2", "POST /download.php"}));
        EXPECT_EQ(r.requests.size(), 3u); // and they reached the server
    }
}
