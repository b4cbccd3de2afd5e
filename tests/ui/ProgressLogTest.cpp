// What the window keeps of a run's publications until it draws: every status in its place,
// the bars' and texts' updates between them merged, nothing lost while the run's threads
// add and the window takes at the same time.
#include "ui/ProgressLog.h"
#include "tests/ui/DisplayLog.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vantorel;
using ui::Publication;
using vantorel::test::DisplayLog;

namespace {

// Turns a chain of setters into a Publication, so that the tables below can list progress beside
// the other kinds.
Publication progress(const engine::ProgressInfo& p) { return p; }

// Empties the log as the window does and returns the display calls that come of it, one string for
// each call.
std::vector<std::string> replayed(ui::ProgressLog& log) {
    DisplayLog display;
    auto taken = log.take();
    ui::ProgressLog::replay(taken, display);
    return display.calls;
}

} // namespace

TEST(ProgressLog, MergesAPublicationOnlyWithTheOneBeforeItOfItsKind) {
    using P = engine::ProgressInfo;
    struct Case {
        const char* name;
        std::vector<Publication> published;
        std::vector<std::string> shown;
    };
    // In the first case the positions 1, 2 and 3 leave only 3, while the size from the first
    // hand-over and the speed from the third both survive in the single call.
    const Case cases[] = {
        {"a file's chunks become one hand-over, keeping every item raised in any of them",
         {progress(P().setFilePosition(1).setSizeText(u"1 KB")), progress(P().setFilePosition(2)),
          progress(P().setFilePosition(3).setSpeedText(u"9 KB/s"))},
         {"progress file 3 size 1 KB speed 9 KB/s"}},
        {"every status stays, with the progress of its own time",
         {ui::StatusCodeSet{-4}, progress(P().setStatusText(u"Downloading a").setFilePosition(0)),
          progress(P().setFilePosition(5)), ui::StatusCodeSet{-4},
          progress(P().setStatusText(u"Downloading b").setFilePosition(0)), ui::StatusCodeSet{6},
          progress(P().setStatusText(u"You may start the game"))},
         {"code -4", "progress file 5 text Downloading a", "code -4", "progress file 0 text Downloading b", "code 6",
          "progress text You may start the game"}},
        {"another kind between keeps two hand-overs apart",
         {progress(P().setFilePosition(1)), ui::DetailsShown{true}, progress(P().setFilePosition(2))},
         {"progress file 1", "details 1", "progress file 2"}},
        {"a later state replaces the one just before it",
         {ui::CheckerMoved{1}, ui::CheckerMoved{4}, ui::ButtonsSet{false}, ui::ButtonsSet{true},
          ui::TaskbarSet{engine::TaskbarState::Normal}, ui::TaskbarSet{engine::TaskbarState::NoProgress},
          ui::DetailsShown{true}, ui::DetailsShown{false}},
         {"checker 4", "buttons 1", "taskbar 0", "details 0"}},
        {"a hand-over with nothing raised adds nothing",
         {progress(P().setTotalPosition(1)), progress(P()), progress(P().setTotalPosition(2))},
         {"progress total 2"}},
        {"two ends stay two", {ui::RunEnd{true, true}, ui::RunEnd{false, false}}, {"end 1 1", "end 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::ProgressLog log;
        for (const Publication& p : c.published)
            log.add(p);
        EXPECT_EQ(replayed(log), c.shown);
        EXPECT_TRUE(log.empty());
    }
}

// The result of add tells the caller whether the window has to be woken: true only when the entry
// is the first in an empty log. Later entries go with the wake-up already asked for.
TEST(ProgressLog, AsksForAWakeUpOnlyWhenItWasEmpty) {
    ui::ProgressLog log;
    engine::ProgressInfo p;
    p.setFilePosition(1);
    EXPECT_TRUE(log.add(p));
    // Adding lowers the changed flags in the caller's own object, so the next add of the same
    // object hands over only what was set since.
    EXPECT_FALSE(p.filePosition.changed) << "the run's own flag stays raised";
    p.setFilePosition(2);
    EXPECT_FALSE(log.add(p));
    EXPECT_FALSE(log.add(ui::StatusCodeSet{1}));
    EXPECT_FALSE(log.add(engine::ProgressInfo())) << "an empty hand-over";
    log.take();
    // Even in an empty log a hand-over with nothing raised asks for no wake-up and leaves the log
    // empty, which is why the status after it still gets true.
    EXPECT_FALSE(log.add(engine::ProgressInfo())) << "an empty hand-over";
    EXPECT_TRUE(log.add(ui::StatusCodeSet{3}));
}

// The run adds as fast as it can while the window takes whenever it likes: each status
// comes once, in order, with its own text, and the last position of its file.
TEST(ProgressLog, ARunAddingWhileTheWindowTakesLosesNothing) {
    constexpr int kFiles = 3000;
    ui::ProgressLog log;
    std::thread run([&] {
        for (int k = 1; k <= kFiles; ++k) {
            // A different code for each file lets the check below notice a status that is lost,
            // doubled or out of order.
            log.add(ui::StatusCodeSet{-k});
            engine::ProgressInfo p;
            // The text is raised once per file. The first add lowers its flag, so the three chunks
            // that reuse p carry the position alone.
            p.setStatusText(platform::utf8ToUtf16(std::to_string(k))).setFilePosition(0);
            log.add(p);
            for (int chunk = 1; chunk <= 3; ++chunk) {
                p.setFilePosition(chunk);
                log.add(p);
            }
        }
        log.add(ui::RunEnd{false, false});
    });
    DisplayLog display;
    // Taking without a pause cuts the stream at arbitrary points, so one file's progress may
    // arrive in a single call or in several. The run's end is added last and stops the loop.
    while (!display.saw("end 0 0")) {
        auto taken = log.take();
        ui::ProgressLog::replay(taken, display);
    }
    // Joining comes before the checks because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the program.
    run.join();

    int file = 0;
    std::string position;
    bool textShown = true;
    for (const std::string& call : display.calls) {
        // A new code or the end closes the file before it: by then its text must have come, and
        // its last position must be 3. With file still 0 there is nothing to close.
        if (call.rfind("code ", 0) == 0 || call == "end 0 0") {
            if (file > 0) {
                EXPECT_TRUE(textShown) << "file " << file;
                EXPECT_EQ(position, "3") << "file " << file;
            }
            if (call == "end 0 0")
                break;
            // After file 2 only "code -3" is accepted.
            ASSERT_EQ(call, "code " + std::to_string(-(file + 1)));
            ++file;
            textShown = false;
            continue;
        }
        // The text stands last in a call, so all that follows " text " belongs to it.
        const auto text = call.find(" text ");
        if (text != std::string::npos) {
            EXPECT_FALSE(textShown) << call;
            EXPECT_EQ(call.substr(text + 6), std::to_string(file));
            textShown = true;
        }
        const auto at = call.find(" file ");
        ASSERT_NE(at, std::string::npos) << call;
        // In "progress file 3 text 17" the match is at 8, the value starts at 14 and the next
        // space is at 15, which gives a length of 1. Without a following space the length is huge
        // and substr stops at the end of the string.
        position = call.substr(at + 6, call.find(' ', at + 6) - at - 6);
    }
    EXPECT_EQ(file, kFiles);
    // The loop above breaks at the first end, so this makes sure that nothing was shown after it.
    EXPECT_EQ(display.calls.back(), "end 0 0");
}
