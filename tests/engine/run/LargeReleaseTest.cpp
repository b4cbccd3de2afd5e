// A release as large as a big game's: more files than either server takes in one batch.
// Slow on purpose (every file is created twice and renamed once), so it runs on its own.
#include "tests/engine/UpdateRunFixture.h"

#include "tests/support/Files.h"

#include <gtest/gtest.h>

using namespace vantorel;
using namespace vantorel::test;

namespace {

class LargeRelease : public UpdateRunFixture {};

} // namespace

TEST_F(LargeRelease, Of100001FilesInstalls) {
    constexpr int kLast = 100000;
    release.timestamp(2.0);
    // Mostly empty files: the cost is in the number of files, not their bytes.
    auto content = [](int i) { return i % 1000 == 0 ? "file " + std::to_string(i) : std::string(); };
    for (int i = 0; i <= kLast; ++i)
        release.add({"d" + std::to_string(i / 1000) + "\\f" + std::to_string(i), content(i)});
    release.write();
    auto r = run();
    EXPECT_EQ(r.outcome, engine::RunOutcome::Updated);
    EXPECT_TRUE(r.boxes.empty());
    // Split by the number of names, each batch under both servers' bounds.
    EXPECT_EQ(r.batches().size(), 3u);
    for (const int i : {0, 1, 57000, kLast})
        EXPECT_EQ(local("d" + std::to_string(i / 1000) + "/f" + std::to_string(i)), content(i)) << i;
    EXPECT_EQ(dataDat(), 2.0);
}
