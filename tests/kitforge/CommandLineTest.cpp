// The kitforge program itself: exit codes and one-line reasons; and the line reader its
// commands share.
#include "tools/kitforge/common/CommandLine.h"

#include "platform/Exception.h"
#include "tests/support/Files.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

namespace vt = vantorel::test;
using vantorel::kitforge::Args;
using vantorel::kitforge::CommandLine;

namespace {

struct Outcome {
    // Stays -1 for a program that did not exit by itself, for instance one ended by a signal.
    int code = -1;
    std::string output; // stdout and stderr
};

// The arguments go through the shell as they are, so a caller has to quote a value with spaces
// itself. Both output streams end up in one text, which lets a test count lines and search without
// caring which stream was used.
Outcome kitforge(const std::string& args) {
    Outcome outcome;
    const std::string command = std::string(KITFORGE_EXE) + " " + args + " 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t n = 0;
    // Reads to the end before closing: closing early could cut the program off while it still
    // writes and change its exit code.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        outcome.output.append(buffer, n);
    // pclose returns a wait status, not the exit code; the macros below take the code out of it.
    const int status = ::pclose(pipe);
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

TEST(CommandLineTest, ErrorsExitNonZeroWithOneLine) {
    vt::TempDir dir;
    vt::writeFile(dir / "exe", "binary");
    const auto d = dir.path().string();
    // The rows share one directory, and the file "exe" made above serves several of them: it has
    // no settings to show, it is in the way of a new key, and it is no key to sign with. A row
    // that overwrote it would change what the later ones test.
    for (const std::string& args : std::vector<std::string>{
             "publish", "publish " + d + "/none " + d + "/out", "publish a b c", "publish a b --bogus", "serve",
             "serve " + d + "/none", "serve " + d + " --port x", "serve " + d + " --fault a=boom",
             "settings " + d + "/exe --show", "settings " + d + "/exe --base-url http://a --game-path g",
             "settings " + d + "/exe --game-path g", "keygen", "keygen " + d + "/exe",
             "settings " + d + "/exe --release-key nonsense", "publish " + d + " " + d + "/out --sign " + d + "/exe",
             "frobnicate"}) {
        SCOPED_TRACE(args);
        const auto outcome = kitforge(args);
        EXPECT_NE(outcome.code, 0);
        // For an unknown command the exit code alone is checked, not the length of what it prints.
        if (args != "frobnicate") {
            EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1) << outcome.output;
        }
    }
}

TEST(CommandLineTest, EveryCommandHasHelp) {
    for (const char* command : {"publish", "serve", "settings", "keygen"}) {
        // CommandLine refuses --help like any unknown option, as RefusalsSayWhy shows, so each
        // command has to deal with it separately.
        const auto outcome = kitforge(std::string(command) + " --help");
        EXPECT_EQ(outcome.code, 0);
        EXPECT_NE(outcome.output.find("usage: kitforge"), std::string::npos);
    }
}

TEST(CommandLineTest, SettingsShowPrintsWhatWasWritten) {
    vt::TempDir dir;
    vt::writeFile(dir / "exe", "binary");
    const auto exe = (dir / "exe").string();
    // The single quotes are for the shell and keep "My G" one argument.
    ASSERT_EQ(kitforge("settings " + exe +
                       " --base-url http://h/g/ --game-path bin/g.exe --shortcut 'My G' "
                       "--make-shortcut --backup --first-text hi")
                  .code,
              0);
    const auto shown = kitforge("settings " + exe + " --show");
    EXPECT_EQ(shown.code, 0);
    // The game path was given with a slash and is shown with a backslash. The two lines with "yes"
    // are matched without their line end, so more text may follow on them.
    for (const char* line : {"first text:     hi\n", "base address:   http://h/g/\n", "shortcut name:  My G\n",
                             "make shortcut:  yes", "backup:         yes", "game path:      bin\\g.exe\n"})
        EXPECT_NE(shown.output.find(line), std::string::npos) << line << "\n" << shown.output;
}

TEST(CommandLineTest, PublishPrintsASummary) {
    vt::TempDir dir;
    vt::writeSampleGame(dir / "src");
    const auto outcome = kitforge("publish " + (dir / "src").string() + " " + (dir / "out").string());
    EXPECT_EQ(outcome.code, 0) << outcome.output;
    // The number goes with the files writeSampleGame lays down.
    EXPECT_NE(outcome.output.find("published 5 files"), std::string::npos) << outcome.output;
}

TEST(CommandLineTest, PublishSaysWhichKeySignedAndWarnsWhenASignatureIsDropped) {
    vt::TempDir dir;
    vt::writeSampleGame(dir / "src");
    const auto key = (dir / "release.key").string();
    const auto made = kitforge("keygen " + key);
    ASSERT_EQ(made.code, 0) << made.output;
    // Just the first 44 characters, so that whatever follows in the .pub file takes no part in the
    // searches below.
    const auto pub = vt::readFile(key + ".pub").substr(0, 44);
    EXPECT_NE(made.output.find(pub), std::string::npos) << made.output;

    // Both runs publish to the same place, and in this order: the second finds the signed release
    // of the first and replaces it without a signature, which is what brings the warning.
    const auto release = (dir / "src").string() + " " + (dir / "out").string();
    auto outcome = kitforge("publish " + release + " --sign " + key);
    EXPECT_EQ(outcome.code, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("files.xml signed by the key " + pub), std::string::npos) << outcome.output;
    EXPECT_EQ(outcome.output.find("warning"), std::string::npos) << outcome.output;

    outcome = kitforge("publish " + release);
    EXPECT_EQ(outcome.code, 0) << outcome.output;
    EXPECT_NE(outcome.output.find("warning: the release replaced was signed and this one is not"), std::string::npos)
        << outcome.output;
}

// The options of `publish`, as the reader sees them.
CommandLine publishLine(const Args& args) {
    // The first list holds the options that take a value, the second the switches that take none.
    // An option in neither list is refused.
    return CommandLine(args, {"--critical", "--once", "--self", "--keep-versions"}, {"--follow-links"});
}

TEST(CommandLineReader, OptionsSwitchesAndPositionals) {
    // The first --self takes "a"; the second takes the next word even though it looks like an
    // option. --follow-links therefore counts as given because of its earlier place in the line.
    // After "--" the word --once is a plain argument, so it is neither an option nor short of a
    // value.
    const auto line = publishLine({"src", "--critical", "*.cfg", "out", "--critical=data/*", "--follow-links", "--self",
                                   "a", "--self", "--follow-links", "--", "--once"});
    EXPECT_EQ(line.positionals(), (Args{"src", "out", "--once"})); // "--" ends the options
    EXPECT_EQ(line.values("--critical"), (Args{"*.cfg", "data/*"}));
    EXPECT_EQ(line.value("--self"), "--follow-links"); // the last one given; the next word is the value
    EXPECT_TRUE(line.has("--follow-links"));
    EXPECT_FALSE(line.has("--once"));
    EXPECT_FALSE(line.has("--keep-versions"));
    EXPECT_EQ(line.value("--keep-versions"), std::nullopt);
    EXPECT_TRUE(line.values("--once").empty());
    EXPECT_NO_THROW(line.expectPositionals(3, "kitforge publish SRC OUT"));

    // A single dash does not make an option, so a negative number can be a positional.
    const auto plain = publishLine({"a", "b", "-1"});
    EXPECT_EQ(plain.positionals(), (Args{"a", "b", "-1"}));
    EXPECT_FALSE(plain.has("--follow-links"));
}

TEST(CommandLineReader, RefusalsSayWhy) {
    struct Row {
        Args args;
        const char* reason;
    };
    // An unknown option is named without its "=3". --critical at the end has no next word to take,
    // and a switch refuses a value even when it is "true".
    const Row rows[] = {
        {{"a", "b", "--bogus"}, "unknown option --bogus (see --help)"},
        {{"--bogus=3", "a"}, "unknown option --bogus (see --help)"},
        {{"a", "--help"}, "unknown option --help (see --help)"},
        {{"a", "--critical"}, "option --critical needs a value"},
        {{"a", "--follow-links=yes"}, "option --follow-links takes no value"},
        {{"a", "--follow-links=true"}, "option --follow-links takes no value"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        try {
            // The constructor throws, so a bad line is refused before a command can ask for any
            // option.
            publishLine(row.args);
            // Without this a line that is wrongly accepted would pass, as no exception means that
            // the check in the catch never runs.
            ADD_FAILURE() << "accepted";
        } catch (const vantorel::platform::Exception& e) {
            EXPECT_STREQ(e.what(), row.reason);
        }
    }
    try {
        // Three positionals are fine for the constructor; the count is a separate check that the
        // command has to ask for, and its message repeats the usage text given.
        publishLine({"a", "b", "c"}).expectPositionals(2, "kitforge publish SRC OUT");
        ADD_FAILURE() << "accepted";
    } catch (const vantorel::platform::Exception& e) {
        EXPECT_STREQ(e.what(), "expected kitforge publish SRC OUT (see --help)");
    }
}

} // namespace
