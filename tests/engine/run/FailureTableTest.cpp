// Every fault of a run with its box, whether the run ends on it, whether it may pass and the
// terminal tool's exit status: one row each, against the English message table.
#include "engine/run/FailureTable.h"
#include "platform/Text.h"
#include "tests/engine/ShippedMessages.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace vantorel;
using engine::FailureKind;
using engine::Fault;
using engine::MayPass;
using engine::RunFailure;

namespace {

// Base 0 picks the English texts, so the expected strings below must match the shipped English
// wording to the letter.
engine::MessageTable english() { return engine::MessageTable(test::shippedMessages(0)); }

// The rows hold narrow UTF-8 literals while the boxes hold UTF-16, so the boxes are converted
// before comparing.
std::string utf8(const std::u16string& text) { return platform::utf16ToUtf8(text); }

} // namespace

// Each row's failure is put through two functions: failureMessage builds the box from the failure
// and the message texts, and failureRow gives the fixed conduct of its fault. A new fault needs a
// row here with both halves, and a changed English text must be changed here as well.
TEST(FailureTable, EachFaultHasItsBoxItsEndAndItsExitStatus) {
    const engine::MessageTable m = english();
    struct Case {
        // Rows name the members they set and the others keep their defaults. The member needed
        // serves two faults: it is the limit in ListTooLarge, 4096 bytes, and the space wanted in
        // NoDiskSpace.
        RunFailure failure;
        const char* caption;
        const char* text;
        unsigned flags;
        const char* details;
        const char* headline; // empty: the box has no player's words and no Try again
        // This and the three members after it are not part of the box. They are compared with the
        // FailureRow of the fault.
        bool endsRun;
        // True in the rows captioned "Unable to download..." and in no others.
        bool statusFirst;
        // WhenTheCauseDoes stands only in the list, self and file transfer rows. A file system
        // failure may not pass, although its headline too offers another try.
        MayPass mayPass;
        // A bad base address gives 1, and the remaining rows give 3.
        int exitStatus;
    };
    using platform::MB_ICONERROR;
    using platform::MB_OK;
    // Paths are not treated alike: the transfer rows turn data\world.pak into data/world.pak,
    // while the digest, disk space and too-long rows keep the backslash. Sizes are in decimal
    // units, so 2500000000 bytes read 2500.0 MB and 1200000 read 1.2 MB. System errors put the
    // system's own words and number into the details, so EROFS gives "Read-only file system (error
    // 30)"; these numbers and words are those of Linux. A headline is expected exactly where the
    // failure sets a kind.
    const Case cases[] = {
        {{.fault = Fault::BaseAddress},
         "Error",
         "Address is not ending with \"/\"! (Did you use Kitforge?)",
         MB_ICONERROR,
         "",
         "",
         false,
         false,
         MayPass::Never,
         1},
        {{.fault = Fault::NoTransfer},
         "Unable to download...",
         "",
         MB_ICONERROR,
         "",
         "",
         true,
         true,
         MayPass::Never,
         3},
        {{.fault = Fault::ListTransfer,
          .kind = FailureKind::ErrorStatus,
          .libraryWords = u"The server answered with status 404",
          .httpStatus = 404},
         "Unable to download...",
         "",
         MB_ICONERROR,
         "The server answered with status 404",
         "The server has no update list (404).\nTry again later or tell the server's staff.",
         true,
         true,
         MayPass::WhenTheCauseDoes,
         3},
        {{.fault = Fault::ListUntrusted},
         "Unable to download...",
         "The update list is not signed by this server's key. Nothing was changed.",
         MB_ICONERROR,
         "",
         "",
         true,
         true,
         MayPass::Never,
         3},
        {{.fault = Fault::ListTooLarge, .needed = 4096},
         "Error in XML file!",
         "The update list is larger than 4096 bytes",
         MB_ICONERROR,
         "",
         "",
         true,
         false,
         MayPass::Never,
         3},
        {{.fault = Fault::ListUnreadable, .libraryWords = u"Error parsing start element tag"},
         "Error in XML file!",
         "Error parsing start element tag",
         MB_ICONERROR,
         "",
         "",
         true,
         false,
         MayPass::Never,
         3},
        {{.fault = Fault::ScriptName, .path = u"a\"b.exe"},
         "Error",
         "This name cannot be written into the update script: \"a\"b.exe\"",
         MB_ICONERROR,
         "",
         "",
         false,
         false,
         MayPass::Never,
         3},
        {{.fault = Fault::SelfTransfer, .kind = FailureKind::ConnectionLost, .path = u"bin\\launcher"},
         "Unable to download...",
         "bin/launcher",
         MB_ICONERROR,
         "",
         "The connection to the update server was lost.\nCheck your connection, then press Try again.",
         true,
         true,
         MayPass::WhenTheCauseDoes,
         3},
        {{.fault = Fault::FileTransfer,
          .kind = FailureKind::ErrorStatus,
          .path = u"data\\world.pak",
          .libraryWords = u"The server answered with status 404",
          .httpStatus = 404},
         "Unable to download...",
         "data/world.pak",
         MB_ICONERROR,
         "The server answered with status 404",
         "The server has no file data/world.pak (404).\nTry again later or tell the server's staff.",
         true,
         true,
         MayPass::WhenTheCauseDoes,
         3},
        {{.fault = Fault::FileSystem, .kind = FailureKind::CannotWrite, .path = u"/games/q/data", .error = EROFS},
         "Update Failed",
         "/games/q/data",
         MB_ICONERROR,
         "Read-only file system (error 30)",
         "Can't write to /games/q/data: the disk is read-only.\nMake sure you may write there, then press Try again.",
         true,
         false,
         MayPass::Never,
         3},
        {{.fault = Fault::FileSystem, .kind = FailureKind::FileInUse, .path = u"/games/q/game", .error = ETXTBSY},
         "Update Failed",
         "FILE IN USE!\n\nYour game is running or file is being used by a different application. Please close the "
         "game first and try again!",
         MB_ICONERROR,
         "Text file busy (error 26)",
         "/games/q/game is in use by another program.\nYour game is running or file is being used by a different "
         "application. Please close the game first and try again!",
         true,
         false,
         MayPass::Never,
         3},
        {{.fault = Fault::DigestMismatch, .path = u"data\\world.pak"},
         "data\\world.pak",
         "Hashes mismatch!",
         MB_ICONERROR,
         "",
         "",
         false,
         false,
         MayPass::Never,
         3},
        {{.fault = Fault::Decoder, .decoderStatus = -5, .text = u"<html>404</html>"},
         "BZ_Error: -5",
         "<html>404</html>",
         MB_OK,
         "",
         "",
         false,
         false,
         MayPass::Never,
         3},
        {{.fault = Fault::NoDiskSpace, .path = u"data\\world.pak", .needed = 2500000000, .available = 1200000},
         "Not enough disk space",
         "There is not enough free disk space for the update: data\\world.pak needs 2500.0 MB, 1.2 MB are free. Free "
         "some space and try again.",
         MB_ICONERROR,
         "",
         "",
         true,
         false,
         MayPass::Never,
         3},
        {{.fault = Fault::ClientFolder},
         "",
         "Nie utworzono dla run_custom",
         MB_ICONERROR,
         "",
         "",
         false,
         false,
         MayPass::Never,
         3},
        {{.fault = Fault::TextTooLong, .text = u"data\\w\u00f6rld.pak"},
         "Warning",
         "Too long: \"data\\w\u00f6rld.pak\"",
         platform::MB_ICONWARNING,
         "",
         "",
         false,
         false,
         MayPass::Never,
         3},
        {{.fault = Fault::FileUnreadable, .path = u"/games/q/data/world.pak", .error = EACCES},
         "Unable to read the file",
         "/games/q/data/world.pak",
         MB_OK,
         "Permission denied (error 13)",
         "",
         false,
         false,
         MayPass::Never,
         3},
    };
    for (const Case& c : cases) {
        const platform::Message box = engine::failureMessage(c.failure, m);
        SCOPED_TRACE(c.text);
        // Looked up by the fault alone, so the two FileSystem rows share one FailureRow. Their
        // differing kinds may change the box but not whether the run ends or its exit status.
        const engine::FailureRow& row = engine::failureRow(c.failure.fault);
        // Catches a lookup that lands on a neighbour. DigestMismatch and ClientFolder, for
        // instance, agree in all the other members compared here, so nothing else would show the
        // mix-up.
        EXPECT_EQ(row.fault, c.failure.fault);
        EXPECT_EQ(utf8(box.caption), c.caption);
        EXPECT_EQ(utf8(box.text), c.text);
        EXPECT_EQ(box.flags, c.flags);
        EXPECT_EQ(utf8(box.details), c.details);
        EXPECT_EQ(utf8(box.headline), c.headline);
        // The button's label comes and goes with the headline: a box without the player's words
        // must leave it empty.
        EXPECT_EQ(utf8(box.tryAgain), *c.headline != '\0' ? "Try again" : "");
        // The same condition, now on the fault's fixed row: the row must announce player's words
        // exactly when the box carries a headline.
        EXPECT_EQ(row.playerWords, *c.headline != '\0');
        EXPECT_EQ(row.endsRun, c.endsRun);
        EXPECT_EQ(row.statusFirst, c.statusFirst);
        EXPECT_EQ(row.mayPass, c.mayPass);
        EXPECT_EQ(row.exitStatus, c.exitStatus);
    }
}
