// A run shows what it does without waiting for whoever shows it: with the main thread busy
// elsewhere from start to end, a run of each kind finishes, and its front end has been told
// everything, ending with the closing steps.
#include "tests/engine/UpdateRunFixture.h"

#include "tests/support/SampleGame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace vantorel;
using namespace vantorel::test;
using engine::RunOutcome;
namespace fs = std::filesystem;

namespace {

class RunPublications : public UpdateRunFixture {};

} // namespace

TEST_F(RunPublications, ARunNeverWaitsForTheMainThread) {
    struct Case {
        const char* name;
        std::function<void()> before; // the cases run one after the other on one installation
        bool fullCheck;
        RunOutcome outcome;
        int lastStatus;
    };
    const Case cases[] = {
        {"fresh install", [] {}, false, RunOutcome::Updated, 6},
        {"up to date", [] {}, false, RunOutcome::UpToDate, 7},
        // Every file is hashed: each checker shows its position before hashing.
        {"full check repairs a file",
         [this] { std::ofstream(install / "data" / "b.dat", std::ios::trunc) << "changed"; }, true, RunOutcome::Updated,
         6},
        // The failure's box goes to the message service, which answers at once here.
        {"a file the server lacks",
         [this] {
             fs::remove(install / "data" / "b.dat");
             fs::remove(releaseDir / "data" / "b.dat.bz2");
         },
         false, RunOutcome::DownloadFailed, 3},
    };
    release.timestamp(2.0)
        .add({"game.bin", sampleContent(30000, 1)})
        .add({"data\\a.dat", sampleContent(150000, 2)})
        .add({"data\\b.dat", sampleContent(5000, 3)})
        .write();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        RunOptions options;
        options.fullCheck = c.fullCheck;
        options.mainThreadIdle = true;
        const RunResult r = run(options);
        EXPECT_FALSE(r.waitedForMainThread);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.frontEnd.lastStatus(), c.lastStatus);
        ASSERT_EQ(r.frontEnd.runsEnded.size(), 1u);
        ASSERT_FALSE(r.frontEnd.buttons.empty());
        EXPECT_TRUE(r.frontEnd.buttons.back());
    }
}
