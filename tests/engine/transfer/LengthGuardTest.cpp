// The length guard of a file being written: the list's length is a hard bound; without one,
// the free space above the reserve is, asked again as others fill the disk.
#include "engine/transfer/LengthGuard.h"

#include <gtest/gtest.h>

#include <vector>

using vantorel::engine::LengthGuard;
using Verdict = LengthGuard::Verdict;

TEST(LengthGuard, TheListsLengthBoundsTheFileAndTheFreeSpaceBoundsTheRest) {
    constexpr long long MiB = 1 << 20;
    struct Case {
        const char* name;
        LengthGuard guard;
        std::vector<long long> free; // what the file system says, one answer per question
        std::vector<std::int64_t> takes;
        std::vector<Verdict> verdicts;
    };
    const Case cases[] = {
        {"up to the length, then one byte more",
         LengthGuard(10, 64),
         {},
         {4, 6, 1},
         {Verdict::Accept, Verdict::Accept, Verdict::TooLong}},
        {"a file taken up again counts what it has", LengthGuard(10, 64, 8), {}, {3}, {Verdict::TooLong}},
        {"an empty file of length 0", LengthGuard(0, 64), {}, {0, 1}, {Verdict::Accept, Verdict::TooLong}},
        {"no length: the free space above the reserve",
         LengthGuard(-1, 64),
         {1000, 64},
         {500, 436, 1},
         {Verdict::Accept, Verdict::Accept, Verdict::NoRoom}},
        {"no length, free space unknown",
         LengthGuard(-1, 64),
         {-1, -1, -1},
         {500, 5000, 1},
         {Verdict::Accept, Verdict::Accept, Verdict::Accept}},
        {"others fill the disk: asked again after 4 MiB",
         LengthGuard(-1, 0),
         {100 * MiB, 0},
         {2 * MiB, 2 * MiB, 1},
         {Verdict::Accept, Verdict::Accept, Verdict::NoRoom}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LengthGuard guard = c.guard;
        std::size_t asked = 0;
        const auto freeBytes = [&] { return asked < c.free.size() ? c.free[asked++] : -1LL; };
        for (std::size_t i = 0; i < c.takes.size(); ++i)
            EXPECT_EQ(guard.take(c.takes[i], freeBytes), c.verdicts[i]) << "take " << i;
        EXPECT_EQ(asked, c.free.size()); // asked exactly as often as it should
    }
    LengthGuard partial(100, 0);
    partial.take(60, [] { return -1LL; });
    EXPECT_EQ(partial.missing(), 40);
    EXPECT_EQ(LengthGuard(-1, 0).missing(), -1);
}
