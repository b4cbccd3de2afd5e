// vantorel-update's command line: what each form means, and the one-line reason for each
// refusal (printed after "vantorel-update: ", with the usage, exit status 1).
#include "tools/update/Options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using vantorel::update::Options;
using vantorel::update::parseOptions;

namespace {

// Splits on whitespace alone, so quotes mean nothing here and no value can hold a space.
// "--stall-timeout 0" gives two words, and the option and its value reach the parser separately.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

} // namespace

TEST(UpdateOptions, WhatEachFormSets) {
    // The optionals are tested for presence, not value: a backup holding false would pass as unset
    // if its value were read, and the caller could no longer tell "--no-backup" from silence.
    const Options none = parseOptions({});
    EXPECT_FALSE(none.baseUrl || none.gamePath || none.backup || none.connectTimeoutSeconds ||
                 none.stallTimeoutSeconds);
    EXPECT_FALSE(none.fullCheck || none.selfUpdate || none.help);
    EXPECT_EQ(none.decodeThreads, 0u);
    EXPECT_EQ(none.maxRate, 0);

    // 256 threads and 86400 seconds are the top of their ranges; the next test has 257 and 86401
    // refused.
    Options o = parseOptions(words("--base-url http://h/a/ --game-path bin\\g.exe --full-check --self-update "
                                   "--decode-threads 256 --connect-timeout 5 --stall-timeout 86400 --max-rate 500K"));
    EXPECT_EQ(o.baseUrl, "http://h/a/");
    EXPECT_EQ(o.gamePath, "bin\\g.exe");
    EXPECT_TRUE(o.fullCheck && o.selfUpdate && !o.help);
    EXPECT_EQ(o.decodeThreads, 256u);
    EXPECT_EQ(o.connectTimeoutSeconds, 5);
    EXPECT_EQ(o.stallTimeoutSeconds, 86400);
    // K counts 1024, so 500K is read as 512000.
    EXPECT_EQ(o.maxRate, 500 * 1024);

    struct Backup {
        const char* line;
        std::optional<bool> backup;
    };
    // Of two contrary words the later decides, even with another option between them.
    for (const auto& row : {Backup{"--backup", true}, Backup{"--no-backup", false},
                            Backup{"--backup --no-backup", false}, Backup{"--no-backup --full-check --backup", true}})
        EXPECT_EQ(parseOptions(words(row.line)).backup, row.backup) << row.line;

    EXPECT_EQ(parseOptions(words("--base-url http://a/ --base-url http://b/")).baseUrl, "http://b/"); // the last
    // An option that takes a value swallows the next word unseen, so --full-check becomes the
    // address here and its own flag stays false.
    EXPECT_EQ(parseOptions(words("--base-url --full-check")).baseUrl, "--full-check"); // the next word is the value
    EXPECT_FALSE(parseOptions(words("--base-url --full-check")).fullCheck);
    EXPECT_TRUE(parseOptions(words("-h")).help);
    EXPECT_TRUE(parseOptions(words("--full-check --help")).help);
}

TEST(UpdateOptions, RefusalsSayWhy) {
    struct Row {
        const char* line;
        const char* reason;
    };
    // Reasons are compared in full. A value counts as missing when the line ends after the option;
    // "-1" is taken as the value and refused for its range. "--full-check=1" is quoted whole, as
    // the equals sign does not split a word.
    const Row rows[] = {
        {"--bogus", "unknown option \"--bogus\""},
        {"--full-check stray", "unknown option \"stray\""},
        {"--full-check=1", "unknown option \"--full-check=1\""},
        {"--", "unknown option \"--\""},
        {"--game-path", "--game-path needs a value"},
        {"--full-check --connect-timeout", "--connect-timeout needs a value"},
        {"--stall-timeout 0", "--stall-timeout needs a number of seconds from 1 to 86400"},
        {"--stall-timeout x", "--stall-timeout needs a number of seconds from 1 to 86400"},
        {"--connect-timeout -1", "--connect-timeout needs a number of seconds from 1 to 86400"},
        {"--connect-timeout 86401", "--connect-timeout needs a number of seconds from 1 to 86400"},
        {"--decode-threads 257", "--decode-threads needs a number from 0 to 256"},
        {"--decode-threads -1", "--decode-threads needs a number from 0 to 256"},
        {"--max-rate fast", "--max-rate needs a rate such as 500K or 5M"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        try {
            parseOptions(words(row.line));
            // Reached when the parser returns instead of throwing. An exception of another type
            // passes the catch below and fails the test too.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), row.reason);
        }
    }
}
