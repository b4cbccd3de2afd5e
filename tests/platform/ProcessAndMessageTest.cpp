// Starting a program that cannot run says why; a message box in a terminal is one line.
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

using namespace vantorel::platform;
using vantorel::test::TempDir;

TEST(StartDetached, ReportsWhyAProgramCannotStart) {
    TempDir folder;
    const auto plain = folder / "plain.sh";
    // The temporary stream closes the file at the end of the statement, so the content is written
    // before the mode changes.
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    // No execute bit is left for anyone, so the file exists but running it gives EACCES.
    std::filesystem::permissions(plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const struct {
        std::filesystem::path program;
        int error;
    } cases[] = {{folder / "missing.sh", ENOENT}, {plain, EACCES}, {folder.path(), EACCES}};
    for (const auto& c : cases) {
        // -1 is no errno value, so a call that fails without setting `error` is noticed.
        int error = -1;
        EXPECT_FALSE(StartDetached({c.program.string()}, folder.path(), &error)) << c.program;
        EXPECT_EQ(error, c.error) << c.program;
    }
    int error = -1;
    EXPECT_TRUE(StartDetached({"/bin/true"}, folder.path(), &error));
    // Success must write 0 over the -1.
    EXPECT_EQ(error, 0);
}

// The parts join as "[kind] caption: text (details)". An empty text drops the colon and empty
// details drop the brackets, as in "[message] 17"; the kind comes from the icon flag.
TEST(MessageLine, CaptionTextAndDetails) {
    const struct {
        const char *text, *caption, *details;
        unsigned flags;
        const char* line;
    } cases[] = {
        {"data/a.dat", "Hashes mismatch!", "", MB_ICONERROR, "[error] Hashes mismatch!: data/a.dat"},
        {"", "Unable to download...", "Could not connect to server", MB_ICONERROR,
         "[error] Unable to download... (Could not connect to server)"},
        {"data/a.dat", "Unable to download...", "Connection timed out after 30000 ms", MB_ICONERROR,
         "[error] Unable to download...: data/a.dat (Connection timed out after 30000 ms)"},
        {"Too long: \"x\"", "Warning", "", MB_ICONWARNING, "[warning] Warning: Too long: \"x\""},
        {"", "17", "", MB_OK, "[message] 17"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageLine(c.text, c.caption, c.flags, c.details), c.line);
}

TEST(RecordingMessageService, KeepsTheDetailsApartFromTheText) {
    RecordingMessageService recorder;
    // MessageBox calls go to `recorder` while `scope` lives. It is declared after the recorder and
    // so destroyed before it.
    ScopedMessageService scope(recorder);
    MessageBox(u"data/a.dat", u"Unable to download...", MB_ICONERROR, u"Could not connect to server");
    MessageBox(u"data/b.dat", u"Hashes mismatch!", MB_ICONERROR);
    const auto entries = recorder.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, u"data/a.dat");
    EXPECT_EQ(entries[0].details, u"Could not connect to server");
    // A call without the fourth argument is recorded with empty details.
    EXPECT_EQ(entries[1].details, u"");
}
