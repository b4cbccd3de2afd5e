/*
 * Runs checkEntries over small file lists in a scratch folder, on one thread and on several, and
 * tests which entries are left to download. The fixture makes that folder the working directory,
 * so the lists and the files on disk share relative names. The check writes its decision into each
 * entry's size, where -1 means nothing to fetch, and the helper turns the sizes into booleans in
 * list order. Recorders catch progress and message boxes, while read refusals are kept from the
 * latest check. The last test stops a check before it starts and again while it runs, and bounds
 * how many entries may be decided.
 */
#include "engine/run/CheckerThread.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "tests/engine/RecordingFrontEnd.h"
#include "tests/support/Digests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fstream>
#include <memory>

using namespace vantorel;
using namespace vantorel::engine;
namespace fs = std::filesystem;

namespace {

using vantorel::test::md5Of;

struct CheckFixture : ::testing::Test {
    fs::path root;
    platform::RecordingMessageService messages;
    // Declared after the service it refers to, so it is destroyed first and never outlives it.
    platform::ScopedMessageService scope{messages};
    test::RecordingFrontEnd frontEnd;
    std::vector<ReadRefusal> unreadable; // of the last check

    void SetUp() override {
        // The process id keeps test programs that run side by side apart. Leftovers of an earlier
        // process with the same id are removed before the folder is made.
        root = fs::temp_directory_path() / ("vantorel-check-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        fs::current_path(root);
    }
    void TearDown() override {
        // Step out before deleting: otherwise the process would be left in a folder that no longer
        // exists, and relative paths would fail from then on.
        fs::current_path(fs::temp_directory_path());
        fs::remove_all(root);
    }
    // Checks `files` on `threads` threads and returns the verdicts: true when the entry must
    // be downloaded.
    std::vector<bool> check(FileList files, bool deep, unsigned threads, std::stop_token stop = {},
                            bool wholeCheck = true) {
        // The list came in by value, so the sizes are changed in this copy and the caller can
        // check the same list again.
        const CheckResult result = checkEntries(files, {deep}, frontEnd, threads, std::move(stop));
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_EQ(result.whole, wholeCheck);
        unreadable = result.unreadable;
        std::vector<bool> verdicts;
        for (const auto& f : files)
            verdicts.push_back(f.size != -1);
        return verdicts;
    }
};

File entry(const char16_t* path, const std::string& content, bool critical, bool once) {
    File f;
    f.path = path;
    f.hash = md5Of(content);
    f.critical = critical;
    f.once = once;
    // Any size but -1 would do: an entry the check never decides keeps its 10 and so counts as one
    // to download.
    f.size = 10;
    return f;
}

} // namespace

// A missing file or a folder in its place is fetched in both modes. A differing file is fetched by
// a normal run only when critical, by a deep run also when not, and by neither when once is set,
// even if it is critical too.
TEST_F(CheckFixture, DecisionTable) {
    std::ofstream("same") << "same";
    std::ofstream("differs") << "local edit";
    fs::create_directory("folder");
    struct Row {
        const char16_t* path;
        bool critical, once;
        bool normalRun, deepRun; // download?
    };
    const Row rows[] = {
        {u"missing", false, false, true, true},  {u"missing", false, true, true, true},
        {u"missing", true, false, true, true},   {u"same", false, false, false, false},
        {u"differs", false, false, false, true}, {u"differs", true, false, true, true},
        {u"differs", false, true, false, false}, {u"differs", true, true, false, false},
        {u"same", true, false, false, false},    {u"folder", false, false, true, true},
    };
    FileList files;
    // Only "differs" is listed with a digest other than that of its local content. Comparing with
    // a u16string compares characters, not pointers.
    for (const auto& r : rows)
        files.push_back(entry(r.path, r.path == std::u16string(u"differs") ? "published" : "same", r.critical, r.once));
    for (bool deep : {false, true}) {
        for (unsigned threads : {1u, 2u, 16u}) { // 16: more threads than entries
            SCOPED_TRACE(::testing::Message() << "deep=" << deep << " threads=" << threads);
            const auto verdicts = check(files, deep, threads);
            for (std::size_t i = 0; i < std::size(rows); ++i)
                EXPECT_EQ(verdicts[i], deep ? rows[i].deepRun : rows[i].normalRun) << "row " << i;
        }
    }
    EXPECT_FALSE(frontEnd.offMainThread);
    EXPECT_TRUE(messages.entries().empty());
}

// A file that cannot be read stays to be downloaded, and the check says which and why, in
// the list's order whatever thread met it; the run tells the player (UpdateRun,
// UnreadableFilesAreToldOfThenFetched).
TEST_F(CheckFixture, UnreadableFileIsDownloadedAfterItsMessage) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    FileList files;
    // Locked and missing entries alternate, giving 16 to download but only 8 refusals: a missing
    // file is not an unreadable one.
    for (int i = 0; i < 8; ++i) {
        const std::string name = "locked" + std::to_string(i);
        std::ofstream(name) << "x";
        // Permissions go after the content is written. The folder itself stays writable, so
        // TearDown can still delete these files.
        fs::permissions(name, fs::perms::none);
        files.push_back(entry(platform::utf8ToUtf16(name).c_str(), "x", true, false));
        files.push_back(entry(u"missing", "", false, false));
    }
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        const auto verdicts = check(files, true, threads);
        EXPECT_EQ(std::count(verdicts.begin(), verdicts.end(), true), 16);
        // Fatal, since the loop below indexes up to 7.
        ASSERT_EQ(unreadable.size(), 8u);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(unreadable[i].file, "locked" + std::to_string(i));
            EXPECT_EQ(unreadable[i].error, EACCES);
        }
    }
    EXPECT_TRUE(messages.entries().empty()) << "the check shows no box of its own";
}

TEST_F(CheckFixture, ProgressMovesForwardAndEndsOnTheEntryCount) {
    FileList files;
    for (int i = 0; i < 50; ++i)
        files.push_back(entry(u"missing", "", false, false));
    check(files, true, 2);
    ASSERT_FALSE(frontEnd.checkerPositions.empty());
    // Sorted allows equal neighbours, so a position may repeat but not go back.
    EXPECT_TRUE(std::is_sorted(frontEnd.checkerPositions.begin(), frontEnd.checkerPositions.end()));
    EXPECT_EQ(frontEnd.checkerPositions.back(), 50);
}

namespace {

// Asks the check to stop when the bar first moves.
struct StoppingFrontEnd : test::RecordingFrontEnd {
    std::stop_source stop;
    // Records the position before asking for the stop. Further moves may ask again, since repeated
    // requests have no effect.
    void SetCheckerPosition(std::int64_t position) override {
        RecordingFrontEnd::SetCheckerPosition(position);
        stop.request_stop();
    }
};

} // namespace

TEST_F(CheckFixture, StopTakesNoFurtherEntry) {
    FileList files;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "same" + std::to_string(i);
        std::ofstream(name) << "same";
        files.push_back(entry(platform::utf8ToUtf16(name).c_str(), "same", false, false));
    }
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        std::stop_source stopped;
        stopped.request_stop();
        // Every file matches its digest, so an entry that was taken would turn to -1. All 20 still
        // waiting shows that none was.
        const auto untouched = check(files, true, threads, stopped.get_token(), false);
        EXPECT_EQ(std::count(untouched.begin(), untouched.end(), true), 20);

        StoppingFrontEnd stopping;
        // A fresh copy for each thread count, because the check writes its decisions into the
        // list.
        auto list = files;
        EXPECT_FALSE(checkEntries(list, {true}, stopping, threads, stopping.stop.get_token()).whole);
        // The bar moves before the first digest; only entries already taken are decided.
        const auto decided = std::count_if(list.begin(), list.end(), [](const File& f) { return f.size == -1; });
        EXPECT_GE(decided, 1);
        // With one thread exactly one entry is decided; with four, between one and four, as each
        // thread may finish the entry it holds.
        EXPECT_LE(decided, static_cast<long>(threads));
        ASSERT_FALSE(stopping.checkerPositions.empty());
        EXPECT_LT(stopping.checkerPositions.back(), 20);
    }
}
