/*
 * Pins the exact UTF-16 texts shown for sizes and speeds, and the number read from a
 * Content-Length line. Each test runs one function over plain values, with no state between calls,
 * so a row can be added or changed by itself. Sizes count in decimal units here, a megabyte being
 * 1000000 bytes, unlike the binary suffixes of the rate limit.
 */
#include "engine/transfer/TransferText.h"
#include "engine/transfer/ContentLength.h"

#include <gtest/gtest.h>

using namespace vantorel::engine;

TEST(SizeText, UnitsAndPercentages) {
    struct Case {
        std::int64_t received, total;
        const char16_t* expected;
    };
    // Exactly 1000000000 still reads in MB and GB begins one byte above. The percentage drops its
    // fraction's excess, 12.3 of 45 being 27, and is held at 100.
    const Case cases[] = {
        {12300000, 45000000, u"12 MB of 45 MB (27%)"},
        {1500000000, 3400000000, u"1.5 GB of 3.4 GB (44%)"},
        {1000000000, 1000000000, u"1000 MB of 1000 MB (100%)"},
        {1000000001, 2000000000, u"1.0 GB of 2.0 GB (50%)"},
        {0, 45000000, u"0 MB of 45 MB (0%)"},
        {0, 0, u"0 MB of 0 MB (100%)"}, // nothing to receive counts as done
        {500, 0, u"0 MB of 0 MB (100%)"},
        {90000000, 45000000, u"90 MB of 45 MB (100%)"}, // a server that sends more than listed
        {5000000000000, 10000000000000, u"5000.0 GB of 10000.0 GB (50%)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.received);
        EXPECT_EQ(sizeText(c.received, c.total), c.expected);
    }
}

TEST(SpeedText, Thresholds) {
    struct Case {
        double speed;
        const char16_t* expected;
    };
    // The unit is chosen before rounding: 999.6 is below 1000, so it stays in B/s and then rounds
    // to 1000.
    const Case cases[] = {
        {0, u"0 B/s"},          {999.4, u"999 B/s"},    {999.6, u"1000 B/s"},     {1000, u"1 KB/s"},
        {999999, u"1000 KB/s"}, {1000000, u"1.0 MB/s"}, {12345678, u"12.3 MB/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_EQ(speedText(c.speed), c.expected);
    }
}

// 0.15 MB reads as 0.1 and is not rounded up.
TEST(ManifestSizeText, OneDecimalInMegabytes) { EXPECT_EQ(manifestSizeText(150000, 2000000), u"0.1 MB of 2.0 MB"); }

TEST(ContentLengthHeader, ReadsTheNumberAfterTheFirstColon) {
    struct Case {
        const char* line;
        std::optional<std::int64_t> value;
    };
    // The name may be the tail of a longer one, as in the third row. A negative number comes
    // through unchanged, so callers must expect one.
    const Case cases[] = {
        {"Content-Length: 1234\r\n", 1234},
        {"Content-Length:\t 0\r\n", 0},
        {"X-Original-Content-Length: 77\r\n", 77},
        {"content-length: 1234\r\n", std::nullopt}, // lower case, as HTTP/2 sends it
        {"Content-Length: abc\r\n", std::nullopt},
        {"Content-Length:\r\n", std::nullopt},
        {"Content-Length: -5\r\n", -5},
        {"Content-Length: 0000000000000000000001234\r\n", 1234},
        {"Content-Length: 9223372036854775807\r\n", 9223372036854775807},
        {"Content-Length: 9223372036854775808\r\n", std::nullopt}, // past 64 bits
        {"Content-Length: 99999999999999999999999\r\n", std::nullopt},
        {"Date: Content-Length: 5\r\n", std::nullopt}, // after the first ":" comes text
    };
    for (const auto& c : cases)
        EXPECT_EQ(contentLengthOfHeader(c.line), c.value) << c.line;
}
