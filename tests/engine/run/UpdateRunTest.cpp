// Whole update runs against a real server on 127.0.0.1.
#include "tests/engine/UpdateRunFixture.h"

#include "engine/install/DigestCache.h"
#include "engine/install/LocalState.h"
#include "engine/install/StagedFile.h"
#include "engine/transfer/BatchList.h"
#include "platform/Text.h"
#include "tests/support/Files.h"
#include "tests/support/SampleGame.h"
#include "tests/support/ScriptedServer.h"
#include "tools/kitforge/serve/BatchRequest.h"

#include <optional>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;
using engine::RunOutcome;
using kitforge::FaultKind;
using kitforge::FaultRule;
namespace fs = std::filesystem;

namespace {

class UpdateRun : public UpdateRunFixture {
protected:
    // A small game: nested folders, a non-ASCII name, an empty file.
    void standardRelease(double stamp = 2.0) {
        release.timestamp(stamp)
            .add({"game.bin", sampleContent(30000, 1)})
            .add({"data\\maps\\world.map", sampleContent(150000, 2)})
            .add({"data\\textures\\árvore.png", sampleContent(5000, 3)})
            .add({"empty.txt", ""})
            .write();
    }
    void expectInstalled() {
        for (const auto& e : release.entries())
            EXPECT_EQ(local(engine::localPath(platform::utf8ToUtf16(e.path)).string()), e.content) << e.path;
    }
    // Files a run left behind that the list does not name: staged files it did not clean up.
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(install.path()))
            if (e.path().filename().string().front() == '.' && e.path().filename() != engine::kDigestCacheName)
                out.push_back(fs::relative(e.path(), install.path()).string());
        return out;
    }
    // Both buttons enabled and the front end told how the run ended. A run that finished
    // fills both bars; a failed one does not look finished: the total bar short of its end,
    // the file bar empty, the dock's progress in its error state.
    static void expectClosingSteps(const RunResult& r) {
        ASSERT_FALSE(r.frontEnd.buttons.empty());
        EXPECT_TRUE(r.frontEnd.buttons.back());
        const bool failed = r.outcome == RunOutcome::Failed || r.outcome == RunOutcome::DownloadFailed;
        if (failed) {
            EXPECT_LT(r.frontEnd.totalPosition, r.frontEnd.totalMaximum);
            EXPECT_EQ(r.frontEnd.filePosition, 0);
        } else {
            EXPECT_EQ(r.frontEnd.totalPosition, 1);
            EXPECT_EQ(r.frontEnd.totalMaximum, 1);
            EXPECT_EQ(r.frontEnd.filePosition, 1);
        }
        EXPECT_FALSE(r.frontEnd.detailsVisible);
        ASSERT_FALSE(r.frontEnd.taskbar.empty());
        EXPECT_EQ(r.frontEnd.taskbar.back(), failed ? engine::TaskbarState::Error : engine::TaskbarState::NoProgress);
        ASSERT_EQ(r.frontEnd.runsEnded.size(), 1u);
        EXPECT_EQ(r.frontEnd.runsEnded[0], std::make_pair(failed, false));
    }
    // The first line of a box's player's words.
    static std::u16string what(const platform::RecordingMessageService::Entry& box) {
        return box.headline.substr(0, box.headline.find(u'\n'));
    }
};

} // namespace

TEST_F(UpdateRun, FreshInstallThenUpToDateThenOneChangedFile) {
    standardRelease(2.0);
    auto first = run();
    EXPECT_EQ(first.outcome, RunOutcome::Updated);
    EXPECT_TRUE(first.boxes.empty()) << platform::utf16ToUtf8(first.boxes[0].caption);
    expectInstalled();
    EXPECT_EQ(dataDat(), 2.0);
    EXPECT_EQ(first.frontEnd.lastStatus(), 6);
    EXPECT_EQ(first.frontEnd.lastStatusText(), u"You may start the game");
    expectClosingSteps(first);
    // Status sequence: list, check, downloading, done.
    EXPECT_EQ(first.frontEnd.statusCodes.front(), 8);
    EXPECT_NE(std::find(first.frontEnd.statusCodes.begin(), first.frontEnd.statusCodes.end(), -4),
              first.frontEnd.statusCodes.end());
    ASSERT_EQ(first.batches().size(), 1u);
    EXPECT_EQ(first.batches()[0].size(), 4u);

    // Same list again: not deep, nothing fetched, the stamp stays.
    auto second = run();
    EXPECT_EQ(second.outcome, RunOutcome::UpToDate);
    EXPECT_EQ(second.frontEnd.lastStatusText(), u"All files are up to date");
    EXPECT_TRUE(second.batches().empty());
    EXPECT_EQ(second.gets(), std::vector<std::string>{"/files.xml"});

    // A newer list with one changed file: the deep check finds exactly that one.
    release.entries()[1].content = sampleContent(150000, 99);
    release.timestamp(3.0).write();
    auto third = run();
    EXPECT_EQ(third.outcome, RunOutcome::Updated);
    ASSERT_EQ(third.batches().size(), 1u);
    EXPECT_EQ(third.batches()[0], std::vector<std::string>{"data\\maps\\world.map.bz2"});
    expectInstalled();
    EXPECT_EQ(dataDat(), 3.0);
}

TEST_F(UpdateRun, CriticalAndOnceEntriesInNormalAndDeepRuns) {
    release.timestamp(2.0)
        .add({"plain.txt", "published plain"})
        .add({"critical.txt", "published critical", true})
        .add({"once.ini", "published once", false, true})
        .add({"both.ini", "published both", true, true})
        .write();
    ASSERT_EQ(run().outcome, RunOutcome::Updated);
    for (const char* f : {"plain.txt", "critical.txt", "once.ini", "both.ini"})
        writeFile(install / f, "player's copy");

    // Same stamp: only the critical entry is compared.
    auto normal = run();
    EXPECT_EQ(local("critical.txt"), "published critical");
    EXPECT_EQ(local("plain.txt"), "player's copy");
    EXPECT_EQ(local("once.ini"), "player's copy");
    EXPECT_EQ(local("both.ini"), "player's copy");
    ASSERT_EQ(normal.batches().size(), 1u);
    EXPECT_EQ(normal.batches()[0], std::vector<std::string>{"critical.txt.bz2"});

    // A full check compares everything but the once entries.
    auto full = run({.fullCheck = true});
    EXPECT_EQ(local("plain.txt"), "published plain");
    EXPECT_EQ(local("once.ini"), "player's copy");
    EXPECT_EQ(local("both.ini"), "player's copy");

    // A missing once file comes back.
    fs::remove(install / "once.ini");
    run();
    EXPECT_EQ(local("once.ini"), "published once");
}

TEST_F(UpdateRun, LargeFilesOneRequestEachThenBatchesSplitAtTheCap) {
    // The sizes the list claims decide the grouping; the files themselves stay small.
    release.timestamp(2.0)
        .add({"small1", "a", false, false, {}, 9000000})
        .add({"big1", sampleContent(100, 1), false, false, {}, 10000000})
        .add({"small2", "b", false, false, {}, 9000000})
        .add({"small3", "c", false, false, {}, 1000000})
        .add({"dir\\big two", sampleContent(100, 2), false, false, {}, 20000000})
        .add({"small4", "d", false, false, {}, 1000})
        .write();
    auto r = run();
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    expectInstalled();
    // Large files first, in list order, by GET with "/" between folders.
    EXPECT_EQ(r.gets(), (std::vector<std::string>{"/files.xml", "/big1.bz2", "/dir/big two.bz2"}));
    // Moving the large files forward swapped small1 behind small3; 9,000,000 + 1,000,000 +
    // 9,000,000 passes 18 MiB with the third entry, which closes the first batch.
    EXPECT_EQ(r.batches(),
              (std::vector<std::vector<std::string>>{{"small2.bz2", "small3.bz2", "small1.bz2"}, {"small4.bz2"}}));
}

TEST_F(UpdateRun, ResendOnceAfterAnAnswerThatIsNotBzip2) {
    standardRelease();
    auto r = run({.faults = {{"data/maps/world.map.bz2", FaultKind::Error, {}, 1u}}});
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    expectInstalled();
    ASSERT_EQ(r.batches().size(), 2u);
    // The second batch starts again with the entry whose data was refused.
    EXPECT_EQ(r.batches()[1].front(), r.batches()[0][1]);
    EXPECT_EQ(r.batches()[1].front(), "data\\maps\\world.map.bz2");
    EXPECT_TRUE(r.boxes.empty());
}

TEST_F(UpdateRun, SecondRefusalOfTheSameEntryFailsThePhase) {
    standardRelease();
    auto r = run({.faults = {{"data/maps/world.map.bz2", FaultKind::Error, {}, {}}}});
    EXPECT_EQ(r.outcome, RunOutcome::DownloadFailed);
    // The window stays: the closing steps, not the end of the program.
    expectClosingSteps(r);
    EXPECT_EQ(r.batches().size(), 2u);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].caption, u"Unable to download...");
    EXPECT_EQ(r.boxes[0].text, u"data/maps/world.map");
    EXPECT_EQ(
        r.boxes[0].headline,
        u"data/maps/world.map arrived damaged.\nPress Try again. If it keeps happening, tell the server's staff.");
    EXPECT_TRUE(r.boxes[0].offeredTryAgain);
    EXPECT_EQ(r.frontEnd.lastStatus(), 3);
    EXPECT_FALSE(hasDataDat());
    // The entry before it arrived whole.
    EXPECT_EQ(local("game.bin"), release.entries()[0].content);
}

// A failed transfer leaves the previous, working file as it was and nothing else behind.
TEST_F(UpdateRun, CutShortOrMissingStreamsFailThePhase) {
    struct Case {
        const char* name;
        std::vector<FaultRule> faults;
        std::int64_t bigSize;       // claimed size of game.bin: above 9 MiB makes it a single request
        const char16_t* failedPath; // as the box shows it
        const char16_t* what;       // the box's first line
    };
    const std::u16string lost = u"The connection to the update server was lost.";
    const Case cases[] = {
        {"connection cut in a large file",
         {{"game.bin.bz2", FaultKind::Cut, {}, {}}},
         10000000,
         u"game.bin",
         lost.c_str()},
        {"large file ends cleanly but early",
         {{"game.bin.bz2", FaultKind::Short, {}, {}}},
         10000000,
         u"game.bin",
         u"game.bin arrived damaged."},
        {"large file empty body",
         {{"game.bin.bz2", FaultKind::Empty, {}, {}}},
         10000000,
         u"game.bin",
         u"game.bin arrived damaged."},
        {"batch ends cleanly mid-stream",
         {{"data/maps/world.map.bz2", FaultKind::Short, {}, {}}},
         0,
         u"data/maps/world.map",
         u"data/maps/world.map arrived damaged."},
        {"batch cut", {{"data/maps/world.map.bz2", FaultKind::Cut, {}, {}}}, 0, u"data/maps/world.map", lost.c_str()},
        {"batch answers with an error page twice",
         {{"data/maps/world.map.bz2", FaultKind::Error, {}, {}}},
         0,
         u"data/maps/world.map",
         u"data/maps/world.map arrived damaged."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(install / "data");
        fs::remove(install / "game.bin");
        release.entries().clear();
        standardRelease();
        if (c.bigSize) {
            release.entries()[0].size = c.bigSize;
            release.write();
        }
        const fs::path failed = engine::localPath(c.failedPath);
        writeFile(install / failed, "the previous, working file");
        auto r = run({.faults = c.faults});
        EXPECT_EQ(r.outcome, RunOutcome::DownloadFailed);
        expectClosingSteps(r);
        ASSERT_FALSE(r.boxes.empty());
        EXPECT_EQ(r.boxes.back().caption, u"Unable to download...");
        EXPECT_EQ(r.boxes.back().text, c.failedPath);
        EXPECT_EQ(what(r.boxes.back()), c.what);
        // A connection cut is curl's to tell; a stream that ended early is the run's own finding.
        EXPECT_EQ(r.boxes.back().details.empty(), c.faults[0].kind != FaultKind::Cut)
            << platform::utf16ToUtf8(r.boxes.back().details);
        EXPECT_FALSE(hasDataDat());
        EXPECT_EQ(local(failed.string()), "the previous, working file");
        EXPECT_EQ(strayFiles(), std::vector<std::string>{});
        // Nothing that failed was created empty.
        for (const auto& e : release.entries()) {
            const fs::path p = install / engine::localPath(platform::utf8ToUtf16(e.path));
            if (fs::exists(p) && !e.content.empty()) {
                EXPECT_GT(fs::file_size(p), 0u) << e.path;
            }
        }
    }
}

TEST_F(UpdateRun, MissingStreamInABatchIsCaughtNotShiftedOntoLaterFiles) {
    standardRelease();
    auto r = run({.faults = {{"data/maps/world.map.bz2", FaultKind::Empty, {}, {}}}});
    EXPECT_EQ(r.outcome, RunOutcome::DownloadFailed);
    EXPECT_FALSE(hasDataDat());
    // The later streams landed on the wrong entries and were reported as such.
    EXPECT_NE(std::find(r.captions().begin(), r.captions().end(), u"data\\maps\\world.map"), r.captions().end());
    EXPECT_EQ(r.captions().back(), u"Unable to download...");
}

TEST_F(UpdateRun, DigestMismatchIsReportedAndNeverCountsAsSuccess) {
    standardRelease(5.0);
    writeFile(install / "empty.txt", "the previous copy");
    auto r = run({.faults = {{"empty.txt.bz2", FaultKind::Swap, "game.bin.bz2", {}}}});
    // What arrived is dropped; the previous copy stays.
    EXPECT_EQ(local("empty.txt"), "the previous copy");
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, u"Hashes mismatch!");
    EXPECT_EQ(r.boxes[0].caption, u"empty.txt");
    EXPECT_EQ(r.frontEnd.lastStatus(), 3);
    EXPECT_EQ(r.frontEnd.lastStatusText(), u"Could not update files");
    expectClosingSteps(r);
    // The stamp is not written: the next run checks every file again and mends it.
    EXPECT_FALSE(hasDataDat());
    auto again = run();
    EXPECT_EQ(again.outcome, RunOutcome::Updated);
    EXPECT_EQ(again.batches(), (std::vector<std::vector<std::string>>{{"empty.txt.bz2"}}));
    EXPECT_EQ(local("empty.txt"), "");
    EXPECT_EQ(dataDat(), 5.0);
}

TEST_F(UpdateRun, UnreachableServerTakesTheFailurePath) {
    standardRelease();
    auto r = run({.baseUrl = "http://127.0.0.1:1/"});
    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].caption, u"Unable to download...");
    EXPECT_EQ(r.boxes[0].text, u"");
    // What the transfer library said goes into the details, never into the text.
    EXPECT_NE(r.boxes[0].details.find(u"onnect"), std::u16string::npos) << platform::utf16ToUtf8(r.boxes[0].details);
    // First what happened and what to do, in the player's words.
    EXPECT_EQ(r.boxes[0].headline, u"Can't reach the update server.\nCheck your connection, then press Try again.");
    EXPECT_TRUE(r.boxes[0].offeredTryAgain);
    // While it waited to try again it said so, and not that a connection was lost.
    const auto& texts = r.frontEnd.statusTexts;
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Can't reach the server. Trying again in 1 s (2 of 4)"),
              texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Can't reach the server. Trying again in 1 s (4 of 4)"),
              texts.end());
    EXPECT_EQ(r.frontEnd.lastStatusText(), u"Could not update files");
    expectClosingSteps(r);
}

// The box's Try again: the run ends as a failed run and asks its front end for another.
TEST_F(UpdateRun, TryAgainInTheBoxIsHandedToTheFrontEnd) {
    standardRelease();
    struct Case {
        const char* name;
        int answer;
        bool tryAgain;
    };
    for (const Case c : {Case{"OK", platform::IDOK, false}, Case{"Try again", platform::IDRETRY, true}}) {
        SCOPED_TRACE(c.name);
        auto r = run({.baseUrl = "http://127.0.0.1:1/", .retries = 0, .boxAnswer = c.answer});
        EXPECT_EQ(r.outcome, RunOutcome::Failed);
        ASSERT_EQ(r.frontEnd.runsEnded.size(), 1u);
        EXPECT_EQ(r.frontEnd.runsEnded[0], std::make_pair(true, c.tryAgain));
        ASSERT_FALSE(r.frontEnd.buttons.empty());
        EXPECT_TRUE(r.frontEnd.buttons.back());
    }
}

// An answer of 400 or above is a failed transfer, whatever its body holds (an error page,
// nothing, even a valid stream): the failure path with the entry being fetched, message 3,
// the closing steps, and nothing written; no resend, and the program does not end.
TEST_F(UpdateRun, ErrorStatusIsAFailedTransfer) {
    const std::string page = "<html><body><h1>503 Service Unavailable</h1></body></html>";
    struct Case {
        const char* name;
        std::vector<FaultRule> faults;                 // on the built-in server
        std::map<std::string, ScriptedReply> scripted; // or a scripted one
        bool scriptedList;                             // the scripted server serves the right list
        std::int64_t bigSize;                          // claimed size of game.bin
        const char16_t* text;                          // of "Unable to download..."
        std::size_t batches;
        const char16_t* what; // the box's first line
    };
    standardRelease(2.0);
    const std::string batchBody = bzip(release.entries()[0].content); // game.bin first
    const Case cases[] = {
        {"the list: 404 with a page",
         {{"files.xml", FaultKind::Error, {}, {}}},
         {},
         false,
         0,
         u"",
         0,
         u"The server has no update list (404)."},
        {"the list: 404, empty",
         {},
         {{"/elsewhere", ScriptedReply::ok("")}},
         false,
         0,
         u"",
         0,
         u"The server has no update list (404)."},
        {"the list: 500 with a page",
         {},
         {{"/files.xml", ScriptedReply::status(500, "Internal Server Error", page)}},
         false,
         0,
         u"",
         0,
         u"The update server answered with an error (500)."},
        {"a large file: 404 with a page",
         {{"game.bin.bz2", FaultKind::Error, {}, {}}},
         {},
         false,
         10000000,
         u"game.bin",
         0,
         u"The server has no file game.bin (404)."},
        {"a batch: 503 with a page",
         {},
         {{"/download.php", ScriptedReply::status(503, "Service Unavailable", page)}},
         true,
         0,
         u"game.bin",
         1,
         u"The update server answered with an error (503)."},
        {"a batch: 404 whose body is a valid stream",
         {},
         {{"/download.php", ScriptedReply::status(404, "Not Found", batchBody)}},
         true,
         0,
         u"game.bin",
         1,
         u"The server has no file game.bin (404)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(install / "data");
        writeFile(install / "game.bin", "the previous game");
        engine::writeDataDat(install / "data.dat", 1.0);
        release.entries()[0].size = c.bigSize ? std::optional<std::int64_t>(c.bigSize) : std::nullopt;
        release.write();
        std::optional<ScriptedServer> scripted;
        RunOptions options{.faults = c.faults};
        if (!c.scripted.empty()) {
            auto replies = c.scripted;
            if (c.scriptedList)
                replies.emplace("/files.xml", ScriptedReply::ok(release.manifest()));
            scripted.emplace(replies);
            options.baseUrl = scripted->baseUrl();
        }
        auto r = run(options);
        EXPECT_EQ(r.outcome, RunOutcome::Failed);
        EXPECT_TRUE(r.frontEnd.exceptions.empty());
        ASSERT_EQ(r.boxes.size(), 1u) << platform::utf16ToUtf8(r.boxes[0].caption);
        EXPECT_EQ(r.boxes[0].caption, u"Unable to download...");
        EXPECT_EQ(r.boxes[0].text, c.text);
        EXPECT_EQ(what(r.boxes[0]), c.what);
        EXPECT_EQ(r.frontEnd.lastStatus(), 3);
        EXPECT_EQ(r.frontEnd.lastStatusText(), u"Could not update files");
        expectClosingSteps(r);
        if (!scripted) {
            EXPECT_EQ(r.batches().size(), c.batches);
        }
        EXPECT_EQ(local("game.bin"), "the previous game");
        EXPECT_FALSE(exists("data/maps/world.map"));
        EXPECT_EQ(strayFiles(), std::vector<std::string>{});
        EXPECT_EQ(dataDat(), 1.0);
    }
}

// A list that did not arrive whole is never acted on: its message, message 3, the closing
// steps, and data.dat keeps the stamp of the last completed update.
TEST_F(UpdateRun, ListCutShortStalledOrTooLargeTakesTheFailurePath) {
    release.timestamp(2.0);
    for (int i = 0; i < 40; ++i)
        release.add({"file" + std::to_string(i), "content " + std::to_string(i)});
    const std::string xml = release.manifest();
    const std::string half = xml.substr(0, xml.size() / 2);
    ScriptedReply shortOfItsLength = ScriptedReply::ok(xml);
    shortOfItsLength.sendAtOnce = shortOfItsLength.bytes.size() - xml.size() / 2;
    ScriptedReply stalled = shortOfItsLength;
    stalled.stall = true;
    ScriptedReply silent = ScriptedReply::ok(xml);
    silent.sendAtOnce = 0;
    silent.stall = true;
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char16_t* caption;
        RunOptions options;
    };
    const Case cases[] = {
        {"cut with no Content-Length", ScriptedReply::untilClose(half), u"Error in XML file!", {}},
        {"empty body", ScriptedReply::untilClose(""), u"Error in XML file!", {}},
        {"shorter than its Content-Length", shortOfItsLength, u"Unable to download...", {}},
        {"stalls half way", stalled, u"Unable to download...", {.stallTimeoutSeconds = 2}},
        {"never answers", silent, u"Unable to download...", {.stallTimeoutSeconds = 2}},
        {"over the bound", ScriptedReply::ok(xml), u"Error in XML file!", {.manifestMaxBytes = 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::writeDataDat(install / "data.dat", 1.0);
        ScriptedServer server({{"/files.xml", c.reply}});
        RunOptions options = c.options;
        options.baseUrl = server.baseUrl();
        const auto started = std::chrono::steady_clock::now();
        auto r = run(options);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_EQ(r.outcome, RunOutcome::Failed);
        ASSERT_EQ(r.boxes.size(), 1u);
        EXPECT_EQ(r.boxes[0].caption, c.caption);
        // A transfer that failed says why in the box's details; a list refused has none.
        EXPECT_EQ(r.boxes[0].details.empty(), std::u16string(c.caption) != u"Unable to download...")
            << platform::utf16ToUtf8(r.boxes[0].details);
        EXPECT_EQ(r.frontEnd.lastStatus(), 3);
        EXPECT_EQ(r.frontEnd.lastStatusText(), u"Could not update files");
        expectClosingSteps(r);
        EXPECT_EQ(dataDat(), 1.0);
        EXPECT_FALSE(exists("file0"));
    }
    // The bound is named.
    ScriptedServer server({{"/files.xml", ScriptedReply::ok(xml)}});
    auto r = run({.baseUrl = server.baseUrl(), .manifestMaxBytes = 1000});
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, u"The update list is larger than 1000 bytes");
}

TEST_F(UpdateRun, ListCutShortByTheFileServerIsNotTakenForTheWholeList) {
    release.timestamp(2.0);
    for (int i = 0; i < 40; ++i)
        release.add({"file" + std::to_string(i), "content " + std::to_string(i)});
    release.write();
    auto r = run({.faults = {{"files.xml", FaultKind::Short, {}, 1u}}});
    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].caption, u"Error in XML file!");
    EXPECT_FALSE(hasDataDat());
    EXPECT_FALSE(exists("file0"));
    // The next run gets the whole list and installs everything.
    auto again = run();
    EXPECT_EQ(again.outcome, RunOutcome::Updated);
    expectInstalled();
}

TEST_F(UpdateRun, SlowTransfersGoOnStalledOnesFail) {
    // The last bytes of the list trickle in for longer than the stall limit, above its rate.
    release.timestamp(2.0).write();
    const std::string xml = release.manifest() + "<!--" + std::string(30000, '-') + "-->";
    ScriptedReply slow = ScriptedReply::ok(xml);
    slow.sendAtOnce = slow.bytes.size() - 30000;
    slow.trickle = std::chrono::milliseconds(200);
    slow.trickleBytes = 2000; // 10 KB/s for 3 s
    {
        ScriptedServer server({{"/files.xml", slow}});
        auto r = run({.baseUrl = server.baseUrl(), .stallTimeoutSeconds = 2});
        EXPECT_EQ(r.outcome, RunOutcome::UpToDate);
        EXPECT_EQ(dataDat(), 2.0);
    }

    // A batch that stalls part way: the files before arrived, the one being written keeps
    // its previous content, nothing half-written stays.
    fs::remove(install / "data.dat");
    release.timestamp(3.0).add({"a.bin", sampleContent(20000, 5)}).add({"b.bin", sampleContent(200000, 6)}).write();
    writeFile(install / "b.bin", "the previous b");
    const std::string body = bzip(release.entries()[0].content) + bzip(release.entries()[1].content);
    ScriptedReply batch = ScriptedReply::ok(body);
    batch.sendAtOnce = batch.bytes.size() - (body.size() - bzip(release.entries()[0].content).size()) / 2;
    batch.stall = true;
    ScriptedServer server({{"/files.xml", ScriptedReply::ok(release.manifest())}, {"/download.php", batch}});
    const auto started = std::chrono::steady_clock::now();
    // The scripted answer does not follow a resent batch's list: no second try here.
    auto r = run({.baseUrl = server.baseUrl(), .stallTimeoutSeconds = 2, .retries = 0});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(r.outcome, RunOutcome::DownloadFailed);
    ASSERT_FALSE(r.boxes.empty());
    EXPECT_EQ(r.boxes.back().caption, u"Unable to download...");
    EXPECT_EQ(r.boxes.back().text, u"b.bin");
    EXPECT_EQ(local("a.bin"), release.entries()[0].content);
    EXPECT_EQ(local("b.bin"), "the previous b");
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
    EXPECT_FALSE(hasDataDat());
}

// A server that drips (a few bytes a second, never nothing) is a stalled transfer: less than
// 1 KiB/s over the stall time fails, the list as the files. A list that comes faster than
// that but not whole within its deadline fails as well.
TEST_F(UpdateRun, DrippingServerFailsAtTheStallTime) {
    release.timestamp(3.0).add({"a.bin", sampleContent(20000, 5)}).add({"b.bin", sampleContent(200000, 6)}).write();
    const std::string list = release.manifest();
    const std::string body = bzip(release.entries()[0].content) + bzip(release.entries()[1].content);
    auto drip = [](ScriptedReply reply, std::size_t sendAtOnce) {
        reply.sendAtOnce = sendAtOnce;
        reply.trickle = std::chrono::milliseconds(500); // 2 bytes a second
        return reply;
    };
    ScriptedReply listDrips = drip(ScriptedReply::ok(list), 0);
    ScriptedReply batchDrips = drip(ScriptedReply::ok(body), ScriptedReply::ok(body).bytes.size() - body.size() / 2);
    // 60 KB of list at 20 KB/s: well above the stall rate, longer than a 1 s deadline.
    ScriptedReply listTooLong = ScriptedReply::ok(list + "<!--" + std::string(60000, '-') + "-->");
    listTooLong.sendAtOnce = 0;
    listTooLong.trickle = std::chrono::milliseconds(100);
    listTooLong.trickleBytes = 2000;
    struct Case {
        const char* name;
        ScriptedReply list;
        ScriptedReply batch;
        RunOptions options;
        RunOutcome outcome;
        const char16_t* text;
    };
    const Case cases[] = {
        {"the list drips", listDrips, ScriptedReply::ok(body), {.stallTimeoutSeconds = 2}, RunOutcome::Failed, u""},
        {"a batch drips",
         ScriptedReply::ok(list),
         batchDrips,
         // The scripted answer does not follow a resent batch's list: no second try here.
         {.stallTimeoutSeconds = 2, .retries = 0},
         RunOutcome::DownloadFailed,
         u"b.bin"},
        {"the list takes longer than its deadline",
         listTooLong,
         ScriptedReply::ok(body),
         {.stallTimeoutSeconds = 2, .manifestDeadlineSeconds = 1},
         RunOutcome::Failed,
         u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(install / "b.bin", "the previous b");
        ScriptedServer server({{"/files.xml", c.list}, {"/download.php", c.batch}});
        RunOptions options = c.options;
        options.baseUrl = server.baseUrl();
        const auto started = std::chrono::steady_clock::now();
        auto r = run(options);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(r.outcome, c.outcome);
        ASSERT_FALSE(r.boxes.empty());
        EXPECT_EQ(r.boxes.back().caption, u"Unable to download...");
        EXPECT_EQ(r.boxes.back().text, c.text);
        EXPECT_EQ(r.frontEnd.lastStatus(), 3);
        EXPECT_EQ(local("b.bin"), "the previous b");
        EXPECT_EQ(strayFiles(), std::vector<std::string>{});
        EXPECT_FALSE(hasDataDat());
    }
}

// Staged files of a run that was killed are removed by the next run before it writes
// anything, from the folders where runs stage: the installation's own folder at once, even
// when the server cannot be reached, and the folders of the list's entries once the list is
// known. Nothing else is: not a player's own dot-files, even those named as staged files
// once were; not a player's folder outside the list; nothing a link leads to outside the
// installation.
TEST_F(UpdateRun, LeftoversOfAKilledRunAreRemovedAndNothingElse) {
    TempDir elsewhere{"vantorel-other-disk"};
    const std::string longName(220, 'n');
    const std::vector<std::string> players = {
        ".config",
        ".game.bin.a1B2c3",
        ".vantorel-backup",
        ".vantorel-config.ini",
        ".vantorel-saves1.tar.gz",
        ".vantorel-ABCDEF.game.bin",
        ".vantorel~part~abc",
        ".vantorel~part~ABCDEF.x",
        "data/.vantorel-notes.txt",
        "data/maps/.vantorel~part~12345!~a",
    };
    struct Case {
        const char* name;
        bool serverDown;
    };
    for (const Case c : {Case{"the server is down", true}, Case{"an update", false}}) {
        SCOPED_TRACE(c.name);
        for (const char* gone : {"data", "movies", "saves", "outside", "big.pak"})
            fs::remove_all(install / gone);
        fs::remove_all(elsewhere / "movies");
        release.entries().clear();
        release.timestamp(2.0).add({"game.bin", "game"}).add({"data\\maps\\world.map", "world"}).write();
        fs::create_directories(install / "data/maps");
        fs::create_directories(install / "saves");
        fs::create_directories(elsewhere / "movies");
        fs::create_directory_symlink(elsewhere / "movies", install / "movies");
        fs::create_directory_symlink(elsewhere.path(), install / "outside");
        writeFile(elsewhere / "big.pak", "pak");
        fs::create_symlink(elsewhere / "big.pak", install / "big.pak");
        for (const auto& name : players)
            writeFile(install / name, "the player's");

        // A run killed while it wrote: its staged files stay where they were being written.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::vector<engine::StagedFile> staged(7);
            const fs::path targets[] = {
                install / "game.bin",        install / longName,           install / "data/maps/world.map",
                install / "saves/slot1.sav", install / "movies/intro.bik", install / "big.pak",
                install / "outside/anything"};
            for (std::size_t i = 0; i < staged.size(); ++i)
                if (!staged[i].open(targets[i]) || ::write(staged[i].descriptor(), "half", 4) != 4)
                    ::_exit(1);
            ::_exit(0); // no destructor runs, as when killed
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        auto stagedIn = [](const fs::path& folder) {
            std::vector<fs::path> out;
            for (const auto& e : fs::directory_iterator(folder))
                if (e.is_regular_file() && engine::isStagedName(e.path().filename().string()))
                    out.push_back(e.path());
            return out;
        };
        const auto top = stagedIn(install.path());
        const auto maps = stagedIn(install / "data/maps");
        const auto saves = stagedIn(install / "saves");
        const auto outside = stagedIn(elsewhere.path()), movies = stagedIn(elsewhere / "movies");
        ASSERT_EQ(top.size(), 2u);
        ASSERT_EQ(maps.size(), 1u);
        ASSERT_EQ(saves.size(), 1u);
        ASSERT_EQ(outside.size() + movies.size(), 3u);

        auto r = run({.baseUrl = c.serverDown ? "http://127.0.0.1:1/" : ""});
        EXPECT_EQ(r.outcome, c.serverDown ? RunOutcome::Failed : RunOutcome::Updated);
        for (const auto& p : top)
            EXPECT_FALSE(fs::exists(p)) << p;
        for (const auto& p : maps)
            EXPECT_EQ(fs::exists(p), c.serverDown) << p << ": the list's folders are cleaned once it is known";
        for (const auto& group : {saves, outside, movies})
            for (const auto& p : group)
                EXPECT_TRUE(fs::exists(p)) << p << ": not a folder where this installation's runs stage";
        for (const auto& name : players)
            EXPECT_EQ(local(name), "the player's") << name;
        EXPECT_EQ(readFile(elsewhere / "big.pak"), "pak");
        if (!c.serverDown)
            expectInstalled();
        for (const auto& group : {saves, outside, movies})
            for (const auto& p : group)
                fs::remove(p);
    }
}

// A file or folder of the installation that cannot be written is a failed run: one box
// that names it whole and says why in words (the error number only in its details),
// message 3 and the closing steps; the program goes on, and nothing the player had is lost.
TEST_F(UpdateRun, FileSystemFailuresAreFailedRuns) {
    struct Case {
        const char* name;
        std::string blocker; // a file (or, ending in "/", a folder) in the way
        const char16_t* why;
        const char16_t* details;
    };
    const Case cases[] = {
        {"a file where a folder should be", "data", u"a file stands where a folder should be", u"(error 17)"},
        {"a folder where a file should be", "game.bin/", u"a folder stands where a file should be", u"(error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(install / "data");
        fs::remove_all(install / "game.bin");
        release.entries().clear();
        standardRelease(2.0);
        engine::writeDataDat(install / "data.dat", 1.0);
        if (c.blocker.ends_with('/'))
            writeFile(install / c.blocker / "save.dat", "the player's");
        else
            writeFile(install / c.blocker, "the player's");
        auto r = run();
        EXPECT_EQ(r.outcome, RunOutcome::Failed);
        EXPECT_TRUE(r.frontEnd.exceptions.empty());
        ASSERT_EQ(r.boxes.size(), 1u);
        const std::u16string shown = platform::utf8ToUtf16((install / c.blocker).string());
        const std::u16string path = shown.ends_with(u'/') ? shown.substr(0, shown.size() - 1) : shown;
        EXPECT_EQ(r.boxes[0].caption, u"Update Failed");
        EXPECT_EQ(r.boxes[0].text, path);
        EXPECT_EQ(what(r.boxes[0]), u"Can't write to " + path + u": " + c.why + u".");
        EXPECT_TRUE(r.boxes[0].details.ends_with(c.details)) << platform::utf16ToUtf8(r.boxes[0].details);
        EXPECT_EQ(r.frontEnd.lastStatus(), 3);
        EXPECT_EQ(r.frontEnd.lastStatusText(), u"Could not update files");
        expectClosingSteps(r);
        EXPECT_EQ(dataDat(), 1.0);
        EXPECT_EQ(local(c.blocker.ends_with('/') ? c.blocker + "save.dat" : c.blocker), "the player's");
        EXPECT_EQ(strayFiles(), std::vector<std::string>{});
    }
}

// A read-only installation: nothing can be staged, or data.dat cannot be written. The run
// is made in a child process as an unprivileged user, who cannot write where root could.
TEST_F(UpdateRun, ReadOnlyInstallationIsAFailedRun) {
    struct Case {
        const char* name;
        bool installedFirst; // then only the stamp is new
        std::u16string path; // what the box names, whole
    };
    // Read-only is not "in use": the box says what cannot be written and why.
    const Case cases[] = {
        {"a file to fetch", false, platform::utf8ToUtf16(install.path().string())},
        {"only data.dat to write", true, platform::utf8ToUtf16((install / "data.dat").string())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(install.path(), fs::perms::owner_all, fs::perm_options::add);
        for (const char* f : {"a.bin", "b.bin", "data.dat"})
            fs::remove(install / f);
        release.entries().clear();
        release.timestamp(2.0).add({"a.bin", "a"}).add({"b.bin", "b"}).write();
        if (c.installedFirst) {
            ASSERT_EQ(run().outcome, RunOutcome::Updated);
            fs::remove(install / "data.dat");
            release.timestamp(3.0).write();
        }
        for (const fs::path& p : {install.path(), releaseDir.path()})
            fs::permissions(p, fs::perms::all &
                                   ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write));
        for (const auto& e : fs::recursive_directory_iterator(releaseDir.path()))
            fs::permissions(e.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(2);
            auto r = run();
            EXPECT_EQ(r.outcome, RunOutcome::Failed);
            EXPECT_TRUE(r.frontEnd.exceptions.empty());
            EXPECT_EQ(r.boxes.size(), 1u);
            if (!r.boxes.empty()) {
                EXPECT_EQ(r.boxes[0].caption, u"Update Failed");
                EXPECT_EQ(r.boxes[0].text, c.path);
                EXPECT_EQ(r.boxes[0].headline, u"Can't write to " + c.path +
                                                   u": permission denied.\nMake sure you may write there, then "
                                                   u"press Try again.");
            }
            EXPECT_EQ(r.frontEnd.lastStatus(), 3);
            expectClosingSteps(r);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        fs::permissions(install.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(releaseDir.path(), fs::perms::owner_all, fs::perm_options::add);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run in the child failed its checks";
        EXPECT_EQ(exists("a.bin"), c.installedFirst);
        EXPECT_FALSE(hasDataDat());
    }
}

// The window asks a running update to stop when it closes. The run ends at once, wherever
// it stands, without a message, without fetching the unchecked list and without data.dat.
TEST_F(UpdateRun, ARunAskedToStopEndsAtOnceAndQuietly) {
    release.timestamp(3.0).add({"a.bin", sampleContent(20000, 5)}).add({"b.bin", sampleContent(200000, 6)}).write();
    const std::string body = bzip(release.entries()[0].content) + bzip(release.entries()[1].content);
    ScriptedReply listStalls = ScriptedReply::ok(release.manifest());
    listStalls.sendAtOnce = listStalls.bytes.size() / 2;
    listStalls.stall = true;
    ScriptedReply batchStalls = ScriptedReply::ok(body);
    batchStalls.sendAtOnce = batchStalls.bytes.size() - body.size() / 4;
    batchStalls.stall = true;
    struct Case {
        const char* name;
        ScriptedReply list;
        ScriptedReply batch;
    };
    const Case cases[] = {
        {"the list stalls", listStalls, ScriptedReply::ok(body)},
        {"a batch stalls", ScriptedReply::ok(release.manifest()), batchStalls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(install / "b.bin", "the previous b");
        ScriptedServer server({{"/files.xml", c.list}, {"/download.php", c.batch}});
        const auto started = std::chrono::steady_clock::now();
        auto r = run({.baseUrl = server.baseUrl(), .stopAfter = std::chrono::milliseconds(700)});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)); // the stall limit is 60 s
        EXPECT_EQ(r.outcome, RunOutcome::Stopped);
        EXPECT_TRUE(r.boxes.empty());
        EXPECT_EQ(local("b.bin"), "the previous b");
        EXPECT_EQ(strayFiles(), std::vector<std::string>{});
        EXPECT_FALSE(hasDataDat());
    }
}

// Closing the window while a new launcher arrives ends the run as quietly: no box blames the
// download, the running launcher stays, no update script is written.
TEST_F(UpdateRun, ARunAskedToStopDuringTheSelfUpdateEndsQuietly) {
    launcher = install / "launcher.bin";
    writeFile(launcher, "the running launcher");
    const std::string newLauncher = sampleContent(200000, 7);
    release.self({"launcher.bin", newLauncher}).timestamp(2.0).add({"a.txt", "a"}).write();
    ScriptedReply stalls = ScriptedReply::ok(bzip(newLauncher));
    stalls.sendAtOnce = stalls.bytes.size() / 2;
    stalls.stall = true;
    ScriptedServer server({{"/files.xml", ScriptedReply::ok(release.manifest())}, {"/launcher.bin.bz2", stalls}});
    const auto started = std::chrono::steady_clock::now();
    auto r = run({.selfUpdate = true, .baseUrl = server.baseUrl(), .stopAfter = std::chrono::milliseconds(700)});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)); // the stall limit is 60 s
    EXPECT_EQ(r.outcome, RunOutcome::Stopped);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(readFile(launcher), "the running launcher");
    EXPECT_FALSE(exists("update.sh"));
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
    EXPECT_FALSE(hasDataDat());
}

// Players move large folders to other disks behind symbolic links: an update writes
// through the link and leaves it in place.
TEST_F(UpdateRun, UpdatesWriteThroughSymbolicLinks) {
    TempDir elsewhere{"vantorel-other-disk"};
    writeFile(elsewhere / "movies/intro.bik", "old intro");
    writeFile(elsewhere / "big.pak", "old pak");
    fs::create_directory_symlink(elsewhere / "movies", install / "movies");
    fs::create_symlink(elsewhere / "big.pak", install / "big.pak");
    release.timestamp(2.0).add({"movies\\intro.bik", "new intro"}).add({"big.pak", "new pak"}).write();
    auto r = run();
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    EXPECT_TRUE(fs::is_symlink(install / "movies"));
    EXPECT_TRUE(fs::is_symlink(install / "big.pak"));
    EXPECT_EQ(readFile(elsewhere / "movies/intro.bik"), "new intro");
    EXPECT_EQ(readFile(elsewhere / "big.pak"), "new pak");
    EXPECT_EQ(strayFiles(), std::vector<std::string>{});
    for (const auto& e : fs::recursive_directory_iterator(elsewhere.path()))
        EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

TEST_F(UpdateRun, DecompressionBombIsStoppedAndRemoved) {
    const std::string bomb = bzip(std::string(std::size_t{128} << 20, '\0'));
    struct statvfs disk {};
    ASSERT_EQ(::statvfs(install.path().c_str(), &disk), 0);
    const auto available = static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
    struct Case {
        const char* name;
        std::optional<std::int64_t> length;
        std::int64_t reserve;
        const char16_t* firstCaption;
        RunOutcome outcome;
        std::size_t boxes;
    };
    const Case cases[] = {
        // The list gives the decoded length: refused at its first byte past it.
        {"length given", 600, 64ll << 20, u"small.bin", RunOutcome::DownloadFailed, 2},
        // No length: stopped while the free space is still above the reserve, as for a
        // full disk: a failed run that goes on to its closing steps.
        {"no length", std::nullopt, available - (16ll << 20), u"Update Failed", RunOutcome::Failed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        release.entries().clear();
        release.timestamp(2.0)
            .add({"first.bin", "arrives whole"})
            .add({"small.bin", std::string(600, 'x'), false, false, {}, {}, c.length, bomb})
            .write();
        writeFile(install / "small.bin", "the previous small");
        auto r = run({.freeSpaceReserve = c.reserve});
        EXPECT_EQ(r.outcome, c.outcome);
        ASSERT_EQ(r.boxes.size(), c.boxes);
        EXPECT_EQ(r.boxes[0].caption, c.firstCaption);
        if (c.boxes > 1) {
            EXPECT_EQ(r.boxes[1].caption, u"Unable to download...");
            EXPECT_EQ(r.boxes[1].text, u"small.bin");
        } else {
            EXPECT_TRUE(what(r.boxes[0]).starts_with(u"The disk is full in "))
                << platform::utf16ToUtf8(what(r.boxes[0]));
        }
        EXPECT_EQ(local("small.bin"), "the previous small");
        EXPECT_EQ(local("first.bin"), "arrives whole");
        EXPECT_EQ(strayFiles(), std::vector<std::string>{});
        EXPECT_FALSE(hasDataDat());
    }
}

TEST_F(UpdateRun, FileBarEndsAtTheCompressedSizeOfTheLastFile) {
    release.timestamp(2.0).add({"large.bin", sampleContent(600000, 7)}).write();
    const auto compressed = static_cast<std::int64_t>(bzip(release.entries()[0].content).size());
    auto r = run();
    ASSERT_EQ(r.outcome, RunOutcome::Updated);
    const auto& shown = r.frontEnd.filePositions;
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown.back(), 1); // the closing steps
    EXPECT_EQ(shown[shown.size() - 2], compressed);
}

// The file bar moves with the bytes as they arrive, in steps of at most 1 % of the file,
// whether the file is decoded in place or a block at a time on a pool.
TEST_F(UpdateRun, FileBarFollowsTheBytesReceived) {
    release.timestamp(2.0).add({"large.bin", sampleContent(6000000, 9)}).write();
    const auto compressed = static_cast<std::int64_t>(bzip(release.entries()[0].content).size());
    auto r = run();
    ASSERT_EQ(r.outcome, RunOutcome::Updated);
    std::int64_t last = 0, largestStep = 0;
    int moves = 0;
    for (const std::int64_t p : r.frontEnd.filePositions) {
        if (p <= last)
            continue;
        largestStep = std::max(largestStep, p - last);
        last = p;
        ++moves;
    }
    EXPECT_EQ(last, compressed);
    EXPECT_LE(largestStep, compressed / 100) << "the bar jumped by " << largestStep << " of " << compressed;
    EXPECT_GE(moves, 100);
}

TEST_F(UpdateRun, UnsafePathRefusesTheListBeforeAnythingIsWritten) {
    const fs::path outside = install.path().parent_path() / ("vantorel-outside-" + std::to_string(::getpid()));
    release.timestamp(2.0).add({"good.txt", "good"}).write();
    // Bypass the builder's folder layout: the server maps the name itself.
    release.add({"..\\" + outside.filename().string(), "evil"}).write();
    auto r = run();
    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].caption, u"Error in XML file!");
    EXPECT_NE(r.boxes[0].text.find(u"..\\vantorel-outside"), std::u16string::npos);
    EXPECT_EQ(r.frontEnd.lastStatus(), 3);
    expectClosingSteps(r);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(exists("good.txt"));
    EXPECT_FALSE(hasDataDat());
}

TEST_F(UpdateRun, EmptyListStillRecordsANewerStamp) {
    release.timestamp(7.0).write();
    auto r = run();
    EXPECT_EQ(r.outcome, RunOutcome::UpToDate);
    EXPECT_EQ(r.frontEnd.lastStatus(), 7);
    EXPECT_TRUE(r.batches().empty());
    EXPECT_EQ(dataDat(), 7.0);
}

TEST_F(UpdateRun, DeepCheckWithBackupEmptiesTheBackupFolder) {
    standardRelease();
    writeFile(install / "backup/old/save.dat", "old");
    run({.backup = true});
    EXPECT_TRUE(fs::is_directory(install / "backup"));
    EXPECT_TRUE(fs::is_empty(install / "backup"));

    // Not deep (same stamp): the folder is left alone.
    writeFile(install / "backup/kept", "x");
    run({.backup = true});
    EXPECT_TRUE(exists("backup/kept"));
}

TEST_F(UpdateRun, SelfEntryWithTheSameDigestIsLeftAlone) {
    release.self({"launcher.bin", "the running launcher"}).timestamp(2.0).add({"a.txt", "a"}).write();
    auto r = run({.selfUpdate = true});
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    EXPECT_EQ(local("a.txt"), "a");
    EXPECT_FALSE(r.frontEnd.terminated);
}

TEST_F(UpdateRun, ReceivedLauncherThatFailsItsDigestIsDeletedAndNeverStarted) {
    release.self({"launcher.bin", "new launcher", false, false, std::string(32, '0')}).timestamp(2.0).write();
    auto r = run({.selfUpdate = true});
    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    EXPECT_FALSE(r.frontEnd.terminated);
    EXPECT_FALSE(exists("launcher.bin.new"));
    EXPECT_FALSE(exists("update.sh"));
    EXPECT_EQ(local("launcher.bin"), "the running launcher");
    ASSERT_EQ(r.boxes.size(), 2u);
    EXPECT_EQ(r.boxes[0].text, u"Hashes mismatch!");
    EXPECT_EQ(r.boxes[1].caption, u"Unable to download...");
    EXPECT_EQ(r.boxes[1].text, u"launcher.bin");
    expectClosingSteps(r);
}

// A name the update script cannot carry stops the self-update without blaming the list;
// the failure names the launcher's entry.
TEST_F(UpdateRun, NamesTheScriptCannotCarryAreRefused) {
    struct Case {
        const char* name;
        std::string selfPath;
        std::string runningName;
    };
    const Case cases[] = {
        {"self path with a control character", "x\x01y", "launcher.bin"},
        {"running name with a control character", "launcher.bin", "launcher\x1b.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        launcher = install / c.runningName;
        writeFile(launcher, "the running launcher");
        release.self({c.selfPath, "new launcher"}).timestamp(2.0).add({"a.txt", "a"}).write();
        auto r = run({.selfUpdate = true});
        EXPECT_EQ(r.outcome, RunOutcome::Failed);
        EXPECT_EQ(r.gets(), std::vector<std::string>{"/files.xml"});
        EXPECT_FALSE(exists("update.sh"));
        ASSERT_EQ(r.boxes.size(), 2u);
        EXPECT_EQ(r.boxes[0].caption, u"Error");
        EXPECT_EQ(r.boxes[1].caption, u"Unable to download...");
        EXPECT_EQ(r.boxes[1].text, platform::utf8ToUtf16(c.selfPath));
        expectClosingSteps(r);
    }
}

// A malformed self hash refuses the list as for an entry, with the closing steps.
TEST_F(UpdateRun, SelfEntryWithAMalformedHashRefusesTheList) {
    release.self({"launcher.bin", "new launcher", false, false, "not a digest"}).timestamp(2.0).add({"a", "a"}).write();
    auto r = run({.selfUpdate = true});
    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    EXPECT_TRUE(r.frontEnd.exceptions.empty());
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].caption, u"Error in XML file!");
    EXPECT_EQ(r.boxes[0].text, u"Invalid hash in the update list: \"launcher.bin\"");
    EXPECT_EQ(r.frontEnd.lastStatus(), 3);
    expectClosingSteps(r);
    EXPECT_FALSE(exists("a"));
}

TEST_F(UpdateRun, NegativeSizeRefusesTheList) {
    release.timestamp(2.0).add({"a", "a"}).add({"b", "b", false, false, {}, -1}).write();
    auto r = run();
    EXPECT_EQ(r.outcome, RunOutcome::Failed);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, u"Invalid size in the update list: \"b\"");
    expectClosingSteps(r);
    EXPECT_FALSE(exists("a"));
    EXPECT_FALSE(hasDataDat());
}

TEST_F(UpdateRun, WithoutSelfUpdateTheEntriesAfterTheSelfEntryAreRead) {
    release.self({"launcher.bin", "another launcher"}).timestamp(2.0).add({"a.txt", "a"}).write();
    auto r = run();
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    EXPECT_EQ(local("a.txt"), "a");
    EXPECT_EQ(local("launcher.bin"), "the running launcher");
}

TEST_F(UpdateRun, BatchGrouping) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> sizes; // claimed sizes, all at or below 9 MiB
        std::vector<std::vector<std::string>> batches;
    };
    const Case cases[] = {
        {"cap crossed by the third entry",
         {9000000, 9000000, 1000000, 1000},
         {{"f0.bz2", "f1.bz2", "f2.bz2"}, {"f3.bz2"}}},
        {"one small entry", {10}, {{"f0.bz2"}}},
        {"exactly at the cap stays together", {9437184, 9437184, 5}, {{"f0.bz2", "f1.bz2", "f2.bz2"}}},
        {"every entry over the cap with the next",
         {9437184, 9437184, 9437184, 9437184},
         {{"f0.bz2", "f1.bz2", "f2.bz2"}, {"f3.bz2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 8; ++i)
            fs::remove(install / ("f" + std::to_string(i)));
        release.entries().clear();
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            release.add({"f" + std::to_string(i), "content " + std::to_string(i), false, false, {}, c.sizes[i]});
        release.write();
        auto r = run();
        EXPECT_EQ(r.outcome, RunOutcome::Updated);
        EXPECT_EQ(r.batches(), c.batches);
        expectInstalled();
    }
}

// Every batch the launcher builds is one both servers accept: under their bounds on the
// number of names, the decoded list and the posted form.
TEST(BatchGathering, EveryBatchStaysUnderTheServersBounds) {
    struct Case {
        const char* name;
        std::size_t entries;
        std::size_t nameLength;
        std::int64_t size;
        std::size_t expectedBatches;
    };
    const Case cases[] = {
        {"100,001 small files", 100001, 12, 100, 3},
        {"60,000 long names", 60000, 200, 100, 12},
        {"names that do not compress", 6000, 1000, 1, 6},
        {"sizes close the batch first", 10, 12, 9000000, 4},
    };
    std::uint32_t seed = 1;
    auto noise = [&seed](std::size_t n) {
        std::string s;
        for (std::size_t k = 0; k < n; ++k) {
            seed = seed * 1103515245u + 12345u;
            s.push_back(static_cast<char>('A' + (seed >> 16) % 26));
        }
        return s;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::FileList files;
        for (std::size_t i = 0; i < c.entries; ++i) {
            engine::File f;
            const std::string unique = std::to_string(i);
            f.path = platform::utf8ToUtf16(noise(c.nameLength - unique.size()) + unique);
            f.size = c.size;
            files.push_back(f);
        }
        files.push_back(engine::File::sentinel());
        std::size_t start = 0, batches = 0;
        while (start < c.entries) {
            const engine::BatchList batch = engine::gatherBatch(files, start);
            ASSERT_GT(batch.end, start);
            const auto request = kitforge::parseBatchRequest("application/x-www-form-urlencoded",
                                                             engine::TDownloaderThread::batchBody(batch.list));
            ASSERT_EQ(request.status, 200) << request.reason;
            ASSERT_EQ(request.names.size(), batch.end - start);
            EXPECT_EQ(request.names.front(), platform::utf16ToUtf8(files[start].path) + ".bz2");
            EXPECT_EQ(request.names.back(), platform::utf16ToUtf8(files[batch.end - 1].path) + ".bz2");
            start = batch.end;
            ++batches;
        }
        EXPECT_EQ(batches, c.expectedBatches);
    }
}

// A path too long for its bound is cut, and the player is warned with the whole of it: once
// when the list is read (too many UTF-16 units), once when a batch names it (too many UTF-8
// bytes). A warning does not end the run: the download phase follows it.
TEST_F(UpdateRun, CutPathsAreWarnedOfAndTheRunGoesOn) {
    const std::string longUnits(4100, 'b');
    std::string longBytes;
    for (int i = 0; i < 2100; ++i)
        longBytes += "\xC3\xA9"; // 2,100 units, 4,200 bytes
    const std::string list = "<files><head timestamp=\"4000000000000000\"/>"
                             "<file path=\"" +
                             longUnits +
                             "\" hash=\"00112233445566778899aabbccddeeff\" size=\"10\"/>"
                             "<file path=\"" +
                             longBytes + "\" hash=\"00112233445566778899aabbccddeeff\" size=\"10\"/></files>";
    ScriptedServer server(
        {{"/files.xml", ScriptedReply::ok(list)}, {"/download.php", ScriptedReply::status(404, "Not Found", "none")}});
    auto r = run({.baseUrl = server.baseUrl(), .retries = 0});
    ASSERT_EQ(r.boxes.size(), 3u) << platform::utf16ToUtf8(r.captions().back());
    for (int i : {0, 1}) {
        EXPECT_EQ(r.boxes[i].caption, u"Warning");
        EXPECT_EQ(r.boxes[i].flags, platform::MB_ICONWARNING);
    }
    EXPECT_EQ(r.boxes[0].text, u"Too long: \"" + platform::utf8ToUtf16(longUnits) + u"\"");
    EXPECT_EQ(r.boxes[1].text, u"Too long: \"" + platform::utf8ToUtf16(longBytes) + u"\"");
    // The batch that names both was asked for.
    EXPECT_EQ(r.boxes[2].caption, u"Unable to download...");
    EXPECT_TRUE(r.boxes[2].text == std::u16string(4095, u'b') || r.boxes[2].text == platform::utf8ToUtf16(longBytes))
        << platform::utf16ToUtf8(r.boxes[2].text).substr(0, 40);
}

// Files the check cannot read are told of once the check is over, one box each in the
// list's order (the path, the system's words in its details), then fetched like any other
// file that is not as published.
TEST_F(UpdateRun, UnreadableFilesAreToldOfThenFetched) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    standardRelease();
    const std::vector<std::string> locked = {"game.bin", "data/maps/world.map"};
    for (const std::string& name : locked) {
        writeFile(install / name, "an old version");
        fs::permissions(install / name, fs::perms::none);
    }
    auto r = run();
    EXPECT_EQ(r.outcome, RunOutcome::Updated);
    ASSERT_EQ(r.boxes.size(), locked.size());
    for (std::size_t i = 0; i < locked.size(); ++i) {
        EXPECT_EQ(r.boxes[i].caption, u"Unable to read the file");
        EXPECT_EQ(r.boxes[i].text, platform::utf8ToUtf16(locked[i]));
        EXPECT_EQ(r.boxes[i].details, u"Permission denied (error 13)");
        EXPECT_EQ(r.boxes[i].flags, platform::MB_OK);
    }
    // Fetched, and put in place readable: the next run finds the installation up to date.
    expectInstalled();
    auto again = run();
    EXPECT_EQ(again.outcome, RunOutcome::UpToDate);
    EXPECT_TRUE(again.boxes.empty());
}

// A fetched file takes the mode of the file it replaces, but is always readable by its owner
// (the check must read it on the next run); a new file gets 0644, the game client 0755.
TEST_F(UpdateRun, FetchedFilesKeepTheModeTheyReplaceAndCanBeRead) {
    standardRelease();
    using P = fs::perms;
    struct Case {
        std::string path;
        std::optional<P> before; // none: not in the installation yet
        P after;
    };
    const Case cases[] = {
        {"game.bin", P::none, P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec},
        {"data/maps/world.map", P::none, P::owner_read},
        {"data/textures/árvore.png", P::owner_write | P::owner_exec | P::group_exec,
         P::owner_all | P::group_exec},
        {"empty.txt", std::nullopt, P::owner_read | P::owner_write | P::group_read | P::others_read},
    };
    for (const Case& c : cases)
        if (c.before) {
            writeFile(install / c.path, "an old version");
            fs::permissions(install / c.path, *c.before);
        }
    EXPECT_EQ(run().outcome, RunOutcome::Updated);
    for (const Case& c : cases)
        EXPECT_EQ(fs::status(install / c.path).permissions(), c.after) << c.path;
}
