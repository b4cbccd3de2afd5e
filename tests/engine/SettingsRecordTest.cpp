/*
 * Checks that six texts survive being encoded into one scrambled record and decoded again, and
 * that a record cut short or with a false count gives no texts at all. In the record each text is
 * a 2-byte count followed by its UTF-16 units.
 */
#include "engine/SettingsRecord.h"

#include <gtest/gtest.h>

using namespace vantorel::engine;

TEST(SettingsRecord, RoundTripsTextsIncludingEmptyOnes) {
    const SettingsTexts texts{u"first", u"http://127.0.0.1:8080/", u"", u"0", u"", u"system\\game.exe"};
    const auto record = encodeSettingsRecord(texts);
    // Six counts plus the units: 2 * (6 + 5 + 22 + 0 + 1 + 0 + 15).
    EXPECT_EQ(record.size(), 2u * (6 + 5 + 22 + 1 + 15));
    EXPECT_EQ(decodeSettingsRecord(record), texts);
}

TEST(SettingsRecord, ScrambleReusesTheTableEvery512Bytes) {
    std::vector<std::uint8_t> zeros(1030, 0);
    // Zero bytes come out as the table's own bytes, which shows the index used: byte 1029 takes
    // entry 5, as 1029 - 1024 = 5.
    scrambleSettings(zeros);
    const auto& table = settingsScrambleTable();
    EXPECT_EQ(zeros[0], table[0]);
    EXPECT_EQ(zeros[511], table[511]);
    EXPECT_EQ(zeros[512], table[0]);
    EXPECT_EQ(zeros[1029], table[1029 & 0x1FF]);
}

TEST(SettingsRecord, LongTextsCrossTheTableBoundary) {
    // The first text alone takes 1400 bytes, so it runs past offsets 512 and 1024.
    SettingsTexts texts{std::u16string(700, u'x'), u"https://a/", u"S", u"1", u"1", u"g.exe"};
    EXPECT_EQ(decodeSettingsRecord(encodeSettingsRecord(texts)), texts);
}

TEST(SettingsRecord, CountsRunningPastTheEndAreRefused) {
    const SettingsTexts texts{u"a", u"b", u"c", u"d", u"e", u"f"};
    auto record = encodeSettingsRecord(texts);
    struct Case {
        const char* name;
        std::size_t keep;
    };
    // The full record has 24 bytes, six times a count and one unit, so dropping 4 removes the last
    // text together with its count.
    for (const Case c : {Case{"empty", 0}, Case{"one byte", 1}, Case{"cut inside the last text", record.size() - 1},
                         Case{"last count missing", record.size() - 4}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> cut(record.begin(), record.begin() + static_cast<long>(c.keep));
        EXPECT_FALSE(decodeSettingsRecord(cut).has_value());
    }
    // A count that claims more units than there are.
    std::vector<std::uint8_t> plain = {0xFF, 0x7F, 'a', 0};
    scrambleSettings(plain);
    EXPECT_FALSE(decodeSettingsRecord(plain).has_value());
}
