#include "engine/settings/SettingsRecord.h"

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
    scrambleSettings(zeros);
    const auto& table = settingsScrambleTable();
    EXPECT_EQ(zeros[0], table[0]);
    EXPECT_EQ(zeros[511], table[511]);
    EXPECT_EQ(zeros[512], table[0]);
    EXPECT_EQ(zeros[1029], table[1029 & 0x1FF]);
}

TEST(SettingsRecord, LongTextsCrossTheTableBoundary) {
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

// A launcher branded with a release key carries it as a seventh text; a reader of six texts
// (an older launcher, or the six-text decoder) reads the first six unchanged.
TEST(SettingsRecord, SeventhTextIsTheReleaseKeyAndSixTextReadersIgnoreIt) {
    const SettingsTexts texts{u"first", u"https://game.example/", u"Game", u"0", u"1", u"bin\\game.exe"};
    const std::u16string key = u"MCowBQYDK2VwAyEAdGhpcyBpcyBub3QgYSByZWFsIGtleQ==";
    const auto keyed = encodeKeyedSettingsRecord(KeyedSettingsTexts{texts, key});

    EXPECT_EQ(keyed.size(), encodeSettingsRecord(texts).size() + 2 * (1 + key.size()));
    EXPECT_EQ(decodeSettingsRecord(keyed), texts);
    const auto back = decodeKeyedSettingsRecord(keyed);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->texts, texts);
    EXPECT_EQ(back->releaseKey, key);

    // No key: exactly the six-text record of before, read back with an empty key.
    EXPECT_EQ(encodeKeyedSettingsRecord(KeyedSettingsTexts{texts, u""}), encodeSettingsRecord(texts));
    const auto unkeyed = decodeKeyedSettingsRecord(encodeSettingsRecord(texts));
    ASSERT_TRUE(unkeyed.has_value());
    EXPECT_TRUE(unkeyed->releaseKey.empty());

    // A seventh text cut short is no text: both readers read the six and nothing more.
    std::vector<std::uint8_t> cut(keyed.begin(), keyed.end() - 2);
    EXPECT_EQ(decodeSettingsRecord(cut), texts);
    const auto withoutKey = decodeKeyedSettingsRecord(cut);
    ASSERT_TRUE(withoutKey.has_value());
    EXPECT_EQ(withoutKey->texts, texts);
    EXPECT_TRUE(withoutKey->releaseKey.empty());
}
