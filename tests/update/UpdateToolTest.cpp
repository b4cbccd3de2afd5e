// The terminal updater as a player's machine runs it: a copy of the executable in the
// installation folder, its settings written by kitforge, a server on 127.0.0.1.
#include "../engine/ReleaseBuilder.h"
#include "engine/install/LocalState.h"
#include "engine/install/StagedFile.h"
#include "platform/InstallationLock.h"
#include "tests/support/Files.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/SampleGame.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "tools/kitforge/keygen/SigningKey.h"
#include "tools/kitforge/serve/FileServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the updater
// started there inherits the test's environment.
extern char** environ;

using namespace vantorel;
using namespace vantorel::test;
namespace fs = std::filesystem;

namespace {

// The output holds standard output and standard error together, in the order written. An exit code
// of -1 can match no expectation, since real exit statuses run from 0 to 255.
struct Result {
    int exitCode = -1;
    std::string output;
};

// Members are built in the order declared, so the order matters: the release needs its folder and
// the executable's path needs the installation. Each test gets a new set of them.
class UpdateTool : public ::testing::Test {
protected:
    TempDir install{"vantorel-tool"};
    TempDir releaseDir{"vantorel-tool-release"};
    ReleaseBuilder release{releaseDir.path()};
    fs::path exe = install / "vantorel-update";

    // The program is copied because the tests write settings into it, rename it and let it replace
    // itself, none of which may touch the built one. The timestamp 2.0 is what data.dat must hold
    // after a successful run.
    void SetUp() override {
        fs::copy_file(VANTOREL_UPDATE_EXE, exe);
        release.timestamp(2.0)
            .add({"game.bin", sampleContent(40000, 1)})
            .add({"data\\level1.dat", sampleContent(90000, 2)})
            .write();
    }

    // Runs a command in the installation folder and collects what it printed.
    Result shell(const std::string& command) const {
        // The output goes beside the installation folder, under a name derived from it, so it
        // neither shows up among the installed files nor fails when a test makes that folder
        // read-only.
        const fs::path out = install / ".." / (install.path().filename().string() + ".out");
        // The && keeps the command from running in the wrong folder if cd fails, and the empty
        // input keeps a program that reads from waiting for a key. Paths stand in single quotes
        // because a test uses a name with a space and parentheses.
        const std::string line =
            "cd '" + install.path().string() + "' && " + command + " > '" + out.string() + "' 2>&1 < /dev/null";
        const int status = std::system(line.c_str());
        Result r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.output = readFile(out);
        fs::remove(out);
        return r;
    }
    // The arguments go to the shell as they are, so a caller must quote a value with a backslash,
    // such as 'bin\client', or the shell would drop the backslash.
    Result updater(const std::string& args = "") const { return shell("./vantorel-update " + args); }
    // The settings go into the program's own copy, so later runs need no options. A failed ASSERT
    // here leaves just this helper; the calling test carries on.
    void writeSettings(const std::string& baseUrl, const std::string& gamePath) const {
        const Result r = shell(std::string("'") + KITFORGE_EXE + "' settings ./vantorel-update --base-url '" + baseUrl +
                               "' --game-path '" + gamePath + "'");
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // Publishes as the self entry the same program with a different record appended, so its
    // digest differs and it still runs. Returns its bytes.
    std::string publishNewerSelf(const std::string& baseUrl) {
        // The copy is changed in a folder of its own, so the installed program stays the older
        // one. The server must already be running, since its address goes into the new record, and
        // the release is then rewritten in the folder it serves.
        TempDir staging{"vantorel-staging"};
        const fs::path newer = staging / "vantorel-update";
        fs::copy_file(VANTOREL_UPDATE_EXE, newer);
        const Result r = shell(std::string("'") + KITFORGE_EXE + "' settings '" + newer.string() + "' --base-url '" +
                               baseUrl + "' --game-path game.bin --first-text newer");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a string.
        EXPECT_EQ(r.exitCode, 0) << r.output;
        release.self({"vantorel-update", readFile(newer)}).write();
        return readFile(newer);
    }
    // Waits for the program the update script restarted to finish its run.
    void waitForRestartedRun() const {
        // Both conditions are needed: update.sh is also absent before it has been written, and
        // data.dat alone does not show that the script has cleaned up. Running out of the 30
        // seconds is not reported here, so callers must check data.dat themselves.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline &&
               !(fs::exists(install / "data.dat") && !fs::exists(install / "update.sh")))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    void expectInstalled() {
        // The list's paths use backslashes, as in data\level1.dat, and localPath turns them into
        // paths of this system. Widening them character by character is right for ASCII names.
        for (const auto& e : release.entries())
            EXPECT_EQ(readFile(install / engine::localPath(std::u16string(e.path.begin(), e.path.end()))), e.content);
    }
};

} // namespace

TEST_F(UpdateTool, StartUpFailuresExitWithOne) {
    Result r = updater();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("No settings. Please use Kitforge.exe"), std::string::npos) << r.output;

    // The missing final slash is refused before the address is tried, hence 1. The same address
    // with its slash is a run that fails, and exits with 3 in FailedRunsExitWithThree.
    r = updater("--base-url http://127.0.0.1:1");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("Address is not ending with \"/\"! (Did you use Kitforge?)"), std::string::npos);

    r = updater("--no-such-option");
    EXPECT_EQ(r.exitCode, 1);
}

TEST_F(UpdateTool, UpdatesWithTheEmbeddedSettingsThenFindsNothingToDo) {
    auto server = serveRelease(releaseDir.path());
    writeSettings(server.baseUrl(), "game.bin");
    Result r = updater();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("You may start the game"), std::string::npos) << r.output;
    expectInstalled();
    EXPECT_EQ(engine::readDataDat(install / "data.dat"), 2.0);
    // The mask leaves just the owner's execute bit, so the check does not depend on the other
    // permissions. Without that bit the game could not be started.
    EXPECT_EQ(fs::status(install / "game.bin").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

    // data.dat now holds 2.0 and the release is still at 2.0, so this run has nothing to fetch.
    r = updater();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("All files are up to date"), std::string::npos) << r.output;
}

TEST_F(UpdateTool, OptionsOverrideTheRecordAndGamePathTakesEitherSeparator) {
    auto server = serveRelease(releaseDir.path());
    writeSettings("http://127.0.0.1:1/", "game.bin"); // a dead address, overridden below
    for (const char* gamePath : {"bin\\client", "bin/client"}) {
        // Both spellings name the same file, so what the first pass installed would satisfy the
        // second. Removing a path that does not exist is no error, which the first pass relies on.
        fs::remove_all(install / "bin");
        fs::remove(install / "game.bin");
        Result r = updater("--base-url " + server.baseUrl() + " --game-path '" + gamePath + "'");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // data.dat lies beside the game, not beside the updater: with the game in bin it is
        // bin/data.dat.
        EXPECT_EQ(engine::readDataDat(install / "bin/data.dat"), 2.0) << gamePath;
    }
}

TEST_F(UpdateTool, FailedRunsExitWithThree) {
    struct Case {
        const char* name;
        std::vector<kitforge::FaultRule> faults;
        const char* shown;
    };
    // The faults strike at different stages: one archive cannot be fetched, another arrives with
    // the content of a different file and is caught by its digest, and in the last case the list
    // itself is missing.
    const Case cases[] = {
        {"download phase fails",
         {{"data/level1.dat.bz2", kitforge::FaultKind::Error, {}, {}}},
         "Unable to download..."},
        {"wrong content", {{"game.bin.bz2", kitforge::FaultKind::Swap, "data/level1.dat.bz2", {}}}, "Hashes mismatch!"},
        {"list is an error page", {{"files.xml", kitforge::FaultKind::Error, {}, {}}}, "Unable to download..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have installed game.bin before it failed; removing it gives each
        // case that file to download again.
        fs::remove(install / "game.bin");
        auto server = serveRelease(releaseDir.path(), c.faults);
        Result r = updater("--base-url " + server.baseUrl() + " --game-path game.bin");
        EXPECT_EQ(r.exitCode, 3) << r.output;
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        // A failed run must not record the timestamp, or the next one would take the installation
        // for current while files are missing.
        EXPECT_FALSE(fs::exists(install / "data.dat"));
    }
    Result r = updater("--base-url http://127.0.0.1:1/ --game-path game.bin");
    EXPECT_EQ(r.exitCode, 3) << r.output;
}

// The operator's three commands: keygen, settings --release-key, and a list signed with the
// key. The branded program refuses the list until it is signed, with exit 3 and nothing
// written, then updates from the signed one.
TEST_F(UpdateTool, BrandedWithAReleaseKeyItReadsOnlySignedLists) {
    auto server = serveRelease(releaseDir.path());
    const std::string kitforge = std::string("'") + KITFORGE_EXE + "'";
    const TempDir keys{"vantorel-keys"};
    const fs::path keyFile = keys / "release.key";
    Result r = shell(kitforge + " keygen '" + keyFile.string() + "'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The key is loaded from the file keygen wrote, so the printed public key is compared with the
    // one that really belongs to it.
    const auto key = kitforge::SigningKey::load(keyFile);
    EXPECT_NE(r.output.find(key.publicKeyBase64()), std::string::npos) << r.output;
    // The program is given the public half, from the .pub file beside the key; the private file is
    // used later, to sign the list.
    r = shell(kitforge + " settings ./vantorel-update --base-url '" + server.baseUrl() +
              "' --game-path game.bin --release-key '" + keyFile.string() + ".pub'");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = shell(kitforge + " settings ./vantorel-update --show");
    EXPECT_NE(r.output.find("release key:    " + key.publicKeyBase64()), std::string::npos) << r.output;

    // The address and the game path come from the record and the server works, so the unsigned
    // list is what stops this run.
    r = updater();
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("Unable to download..."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("The update list is not signed by this server's key."), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(install / "game.bin"));
    EXPECT_FALSE(fs::exists(install / "data.dat"));

    // The same list is put back signed, into the folder being served. Server, program and settings
    // stay as they were, so the signature alone makes the difference.
    writeFile(releaseDir / "files.xml", key.signManifest(release.manifest()));
    r = updater();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInstalled();
    EXPECT_EQ(engine::readDataDat(install / "data.dat"), 2.0);
}

TEST_F(UpdateTool, SelfUpdateReplacesAndRestartsTheProgram) {
    auto server = serveRelease(releaseDir.path());
    const std::string newer = publishNewerSelf(server.baseUrl());

    // The installed copy has no record and needs these options; the published one carries the same
    // address and game path in its own. The exit code below belongs to the old process and says
    // nothing of the restarted one, hence the wait.
    Result r = updater("--self-update --base-url " + server.baseUrl() + " --game-path game.bin");
    EXPECT_EQ(r.exitCode, 0) << r.output;

    // The script ends the old process, puts the new one in place and starts it; the new
    // one finds itself current and updates the game.
    waitForRestartedRun();
    // The wait returns silently when its time runs out, so a restart that failed shows up here
    // first.
    ASSERT_TRUE(fs::exists(install / "data.dat")) << "the restarted program did not finish its run";
    EXPECT_FALSE(fs::exists(install / "update.sh"));
    EXPECT_FALSE(fs::exists(install / "vantorel-update.new"));
    EXPECT_EQ(readFile(exe), newer);
    EXPECT_EQ(fs::status(exe).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    expectInstalled();
}

TEST_F(UpdateTool, WorksInItsOwnFolderWhereverItIsStarted) {
    auto server = serveRelease(releaseDir.path());
    TempDir elsewhere{"vantorel-elsewhere"};
    // This cd comes after the helper's own, so the updater starts in the other folder and must
    // find its installation from where its executable lies. The empty folder at the end shows that
    // nothing was written to the working folder.
    const Result r = shell("cd '" + elsewhere.path().string() + "' && '" + exe.string() + "' --base-url " +
                           server.baseUrl() + " --game-path game.bin");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInstalled();
    EXPECT_EQ(engine::readDataDat(install / "data.dat"), 2.0);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(UpdateTool, WithoutARecordTheBackupFolderIsLeftAloneUnlessAskedFor) {
    auto server = serveRelease(releaseDir.path());
    // A fresh installation: the run is deep, and nothing asks for a backup folder.
    Result r = updater("--base-url " + server.baseUrl() + " --game-path game.bin");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(fs::exists(install / "backup"));

    // A file of the player's stands in the backup folder. It must outlast both a full check and an
    // ordinary update, as neither run asks for a backup.
    writeFile(install / "backup/kept.dat", "kept");
    r = updater("--full-check --base-url " + server.baseUrl() + " --game-path game.bin");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A higher timestamp with the same files gives the next run an update to make; at 2.0 it would
    // have found itself current.
    release.timestamp(3.0).write();
    r = updater("--base-url " + server.baseUrl() + " --game-path game.bin");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::exists(install / "backup/kept.dat"));

    release.timestamp(4.0).write();
    r = updater("--backup --base-url " + server.baseUrl() + " --game-path game.bin");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // With --backup the folder is started afresh: kept.dat is gone, and as no file's content
    // changed, nothing was put in its place.
    EXPECT_TRUE(fs::is_directory(install / "backup"));
    EXPECT_TRUE(fs::is_empty(install / "backup"));
}

TEST_F(UpdateTool, TextsFromTheServerReachTheTerminalEscaped) {
    // An answer that begins as bzip2 and then fails: its bytes are shown as the message.
    const std::string hostile = "BZh91AY&SY\x1b[2J\x1b]0;owned\x07\xff\xfe\r\nend";
    // The list is the genuine one, so the run gets as far as downloading and fails on the
    // archive's bytes.
    ScriptedServer server({{"/files.xml", ScriptedReply::ok(readFile(releaseDir / "files.xml"))},
                           {"/download.php", ScriptedReply::ok(hostile)}});
    for (const char* threads : {"1", "2"}) { // decoding in place and on a pool
        SCOPED_TRACE(threads);
        Result r = updater(std::string("--decode-threads ") + threads + " --base-url " + server.baseUrl() +
                           " --game-path game.bin");
        EXPECT_EQ(r.exitCode, 3) << r.output;
        // Printed raw, these bytes would clear the screen and set the terminal's title. Their
        // absence is not enough, since dropping them would pass as well; the checks further down
        // require the escaped forms, with byte 1B written as the four characters \x1B.
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find('\x07'), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find('\xff'), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("BZ_Error: "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("\\x1B[2J\\x1B]0;owned\\x07"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("\\r\\nend"), std::string::npos) << r.output;
    }

    // A list whose timestamp carries control characters ends through the error display.
    ScriptedServer list({{"/files.xml", ScriptedReply::ok("<files><head timestamp=\"\x1b]0;x\x07\"/></files>")}});
    Result r = updater("--base-url " + list.baseUrl() + " --game-path game.bin");
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    // The message quotes the timestamp with 0x before it, so text from the list reaches the
    // terminal by this way too and must be escaped like the archive's.
    EXPECT_NE(r.output.find("'0x\\x1B]0;x\\x07' is not a valid integer value"), std::string::npos) << r.output;
}

// Killed while it writes a file, the updater leaves its staged file; the next run removes
// it before anything else, and leaves the player's own hidden files alone.
TEST_F(UpdateTool, LeftoversOfAKilledRunAreRemovedByTheNext) {
    const std::string big = readFile(releaseDir / "data/level1.dat.bz2");
    ScriptedReply stalls = ScriptedReply::ok(readFile(releaseDir / "game.bin.bz2") + big);
    // The reply is both archives in a row, cut in the middle of the second. With archives of 40000
    // and 90000 bytes, 130000 - 45000 = 85000 are sent: all of game.bin and half of level1.dat,
    // which the updater is then left waiting to complete.
    stalls.sendAtOnce = stalls.bytes.size() - big.size() / 2;
    stalls.stall = true;
    ScriptedServer server(
        {{"/files.xml", ScriptedReply::ok(readFile(releaseDir / "files.xml"))}, {"/download.php", stalls}});
    // These hidden files, one of them next to the staged file and named much like it, must not be
    // mistaken for leftovers.
    writeFile(install / ".player-notes", "mine");
    writeFile(install / "data/.level1.dat.swp", "mine");
    auto staged = [this] {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(install.path()))
            if (engine::isStagedName(e.path().filename().string()))
                out.push_back(e.path());
        return out;
    };

    std::vector<std::string> args = {exe.string(),       "--base-url", server.baseUrl(), "--game-path", "game.bin",
                                     "--decode-threads", "1"};
    // posix_spawn wants writable pointers ended by a null one. They point into the strings of
    // args, which must therefore stay unchanged until the program has been started.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Unlike std::system, this returns at once and gives the process number, which the kill below
    // needs.
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // One staged file, and that one for level1.dat, means game.bin has been put in place and the
    // second file is half written: the moment to kill.
    auto stalledFileStaged = [&] {
        const auto now = staged();
        return now.size() == 1 && now[0].filename().string().ends_with("~level1.dat");
    };
    while (!stalledFileStaged() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(pid, SIGKILL);
    // Waiting for the killed process makes sure it can write no more, so the listing that follows
    // is final. If the awaited state never came, the count there fails the test.
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto left = staged();
    ASSERT_EQ(left.size(), 1u);
    // A staged name is the prefix, six characters, a tilde and the file's own name; cutting off
    // the prefix and the six leaves "~level1.dat".
    EXPECT_EQ(left[0].filename().string().substr(engine::kStagedPrefix.size() + 6), "~level1.dat");

    auto working = serveRelease(releaseDir.path());
    Result r = updater("--base-url " + working.baseUrl() + " --game-path game.bin");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInstalled();
    EXPECT_EQ(staged(), std::vector<fs::path>{});
    EXPECT_EQ(readFile(install / ".player-notes"), "mine");
    EXPECT_EQ(readFile(install / "data/.level1.dat.swp"), "mine");
}

// A file or folder that cannot be written is a failed run, not a start-up failure.
TEST_F(UpdateTool, FileSystemFailuresExitWithThree) {
    auto server = serveRelease(releaseDir.path());
    const std::string args = " --base-url " + server.baseUrl() + " --game-path game.bin";

    // A plain file at this name keeps the folder for data/level1.dat from being made. The updater
    // must report that and leave the file as it is, not clear it out of the way.
    writeFile(install / "data", "a file where a folder should be");
    Result r = updater(args);
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("Could not update files"), std::string::npos) << r.output;
    EXPECT_EQ(readFile(install / "data"), "a file where a folder should be");
    fs::remove(install / "data");

    // Read-only for whoever runs it (root writes anyway: the run is made as nobody then).
    const std::string asPlayer = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    fs::permissions(install.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // The shell opens the output file before setpriv changes the user, so the output is still
    // collected when the updater runs as nobody.
    r = shell(asPlayer + "./vantorel-update" + args);
    // Write permission comes back before the checks, so the folder can be cleaned up whatever they
    // find.
    fs::permissions(install.path(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("Could not update files"), std::string::npos) << r.output;
    // Nothing removes game.bin between the two runs, so this holds for the first as well: it
    // failed without installing the game.
    EXPECT_FALSE(fs::exists(install / "game.bin"));
}

TEST_F(UpdateTool, StallTimeoutIsSettable) {
    // The server takes the connection and then sends nothing, so the stall timeout has to end the
    // run, not the connect timeout.
    ScriptedReply silent = ScriptedReply::ok("never sent");
    silent.sendAtOnce = 0;
    silent.stall = true;
    ScriptedServer server({{"/files.xml", silent}});
    const auto started = std::chrono::steady_clock::now();
    Result r =
        updater("--stall-timeout 2 --connect-timeout 5 --base-url " + server.baseUrl() + " --game-path game.bin");
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("Unable to download..."), std::string::npos) << r.output;
    // The bound is far above the 2 seconds asked for, to leave room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_FALSE(fs::exists(install / "data.dat"));

    // Values the parser refuses end the program at start-up with 1, unlike a timeout that runs
    // out, which is a failed run with 3.
    for (const char* bad : {"--stall-timeout 0", "--stall-timeout x", "--connect-timeout", "--connect-timeout -1"}) {
        r = updater(bad);
        EXPECT_EQ(r.exitCode, 1) << bad;
    }
}

// A browser names a second download "vantorel-update (1)": the program still replaces
// itself with the one the list names, and the game is updated by the new one.
TEST_F(UpdateTool, RenamedProgramStillUpdatesItself) {
    auto server = serveRelease(releaseDir.path());
    const std::string newer = publishNewerSelf(server.baseUrl());
    const fs::path renamed = install / "vantorel-update (1)";
    // After the rename nothing is left at the usual name, so the file found there at the end can
    // only have been put there by the update.
    fs::rename(exe, renamed);

    Result r = shell("'./vantorel-update (1)' --self-update --base-url " + server.baseUrl() + " --game-path game.bin");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    waitForRestartedRun();
    ASSERT_TRUE(fs::exists(install / "data.dat")) << "the new program did not finish its run";
    // The old program must go although its name is not the one in the list, or the player would be
    // left with two.
    EXPECT_FALSE(fs::exists(renamed));
    EXPECT_EQ(readFile(exe), newer);
    expectInstalled();
}

// One update of an installation at a time: while another program holds the installation's
// lock, the tool says so and exits with 3 without touching anything; once it is let go, the
// tool updates.
TEST_F(UpdateTool, AnotherUpdateOfTheInstallationRunningExitsWithThree) {
    auto server = serveRelease(releaseDir.path());
    writeSettings(server.baseUrl(), "game.bin");
    {
        const platform::InstallationLock other(install.path());
        // Without the lock in hand the rest would prove nothing, so the state is checked first.
        // The lock lasts until the end of this block, which is why the second run stands outside
        // it.
        ASSERT_EQ(other.state(), platform::InstallationLock::State::Held);
        const Result r = updater();
        EXPECT_EQ(r.exitCode, 3) << r.output;
        EXPECT_NE(r.output.find("another update of this installation is running"), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(install / "game.bin"));
        // No request at all shows that the lock is tried before even the list is fetched.
        EXPECT_TRUE(server.requests().empty());
    }
    const Result r = updater();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    expectInstalled();
}

// A link at the lock's name is a failed run that says what is wrong, before any request.
TEST_F(UpdateTool, ALinkAtTheLocksNameFailsTheRun) {
    auto server = serveRelease(releaseDir.path());
    writeSettings(server.baseUrl(), "game.bin");
    // The link points to a file that does not exist. Opening it for creation and following it
    // would make elsewhere.lock, so its absence below shows the link was not followed.
    fs::create_symlink(install / "elsewhere.lock", install / platform::kInstallationLockName);
    const Result r = updater();
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("is not a plain file"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(install / "elsewhere.lock"));
    EXPECT_FALSE(fs::exists(install / "game.bin"));
    EXPECT_TRUE(server.requests().empty());
}
