// The terminal updater killed (SIGKILL) while it applies a patch: the player's file stays as
// it was, nothing but the run's own staged files is left, and the next run finishes.
#include "../engine/ReleaseBuilder.h"
#include "engine/delta/DeltaIndex.h"
#include "engine/delta/PatchCodec.h"
#include "engine/install/LocalState.h"
#include "engine/install/StagedFile.h"
#include "tests/support/Digests.h"
#include "tests/support/Files.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

using namespace vantorel;
using namespace vantorel::test;
namespace fs = std::filesystem;

namespace {

// 64 MiB, mostly zeros (quick to compress and to patch); making it and taking its MD5 take
// long enough that a run applying its patch is caught doing so.
const std::string& version1() {
    static const std::string v = [] {
        std::string s(64 << 20, '\0');
        for (std::size_t at = 0; at < s.size(); at += 8 << 20)
            s.replace(at, 65536, sampleContent(65536, static_cast<std::uint32_t>(at >> 20)));
        return s;
    }();
    return v;
}
const std::string& version2() {
    static const std::string v = [] {
        std::string s = version1();
        s.replace(40 << 20, 100000, sampleContent(100000, 99));
        return s;
    }();
    return v;
}

class PatchKill : public ::testing::Test {
protected:
    TempDir install{"vantorel-killed"};
    TempDir releaseDir{"vantorel-killed-release"};
    ReleaseBuilder release{releaseDir.path()};
    fs::path exe = install / "vantorel-update";

    void SetUp() override {
        fs::copy_file(VANTOREL_UPDATE_EXE, exe);
        ReleaseEntry pak{"data\\world.pak", version2()};
        pak.length = static_cast<std::int64_t>(version2().size());
        release.timestamp(2.0).add({"game.bin", sampleContent(40000, 1)}).add(pak).write();
        const std::string patch = *engine::makePatch(version1(), version2(), 1, 1 << 20);
        engine::DeltaIndex index;
        index.timestamp = 2.0;
        index.entries.push_back({"data\\world.pak",
                                 md5Of(version2()),
                                 {{md5Of(version1()), static_cast<std::int64_t>(patch.size()), sha256Of(patch)}}});
        writeFile(releaseDir / engine::patchPath(md5Of(version2()), md5Of(version1())), patch);
        writeFile(releaseDir / engine::kDeltaIndexName, engine::renderDeltaIndex(index));
    }

    // The installation as the player had it: the first version, no record of a run.
    void installFirstVersion() {
        for (const auto& e : fs::directory_iterator(install.path()))
            if (e.path() != exe)
                fs::remove_all(e.path());
        writeFile(install / "data/world.pak", version1());
        writeFile(install / "game.bin", release.entries()[0].content);
    }

    std::vector<fs::path> staged() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::recursive_directory_iterator(install.path()))
            if (engine::isStagedName(e.path().filename().string()))
                out.push_back(e.path());
        return out;
    }

    // Every file of the installation that is neither the game's nor the launcher's own.
    std::vector<std::string> strays() const {
        const std::set<std::string> ours = {
            "vantorel-update", "game.bin", "data/world.pak", "data.dat", ".vantorel.lock", ".vantorel.digests", "data"};
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(install.path())) {
            const std::string name = e.path().lexically_relative(install.path()).generic_string();
            if (!ours.contains(name))
                out.push_back(name);
        }
        return out;
    }

    std::vector<std::string> arguments(const std::string& baseUrl, const char* threads) const {
        return {exe.string(), "--base-url", baseUrl, "--game-path", "game.bin", "--decode-threads", threads};
    }
};

} // namespace

TEST_F(PatchKill, KilledWhileApplyingAPatchTheOldFileStaysAndTheNextRunFinishes) {
    auto server = serveRelease(releaseDir.path());
    for (const char* threads : {"1", "3"}) { // decoding in place and on a pool
        SCOPED_TRACE(threads);
        // The run is killed once the staged result of the patch appears beside the patch
        // itself; a run that got past the rename before the kill is tried again.
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            installFirstVersion();
            auto args = arguments(server.baseUrl(), threads);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            posix_spawn_file_actions_t quiet;
            posix_spawn_file_actions_init(&quiet);
            posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2(&quiet, 1, 2);
            pid_t pid = 0;
            const int spawned = ::posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
            posix_spawn_file_actions_destroy(&quiet);
            ASSERT_EQ(spawned, 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            int status = 0;
            bool ended = false;
            while (std::chrono::steady_clock::now() < deadline) {
                if (staged().size() >= 2)
                    break; // the patch and the file made from it
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    ended = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            if (!ended) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
            if (ended || readFile(install / "data/world.pak") != version1())
                continue; // finished before the kill
            caught = true;
            EXPECT_TRUE(WIFSIGNALED(status));

            // The player's file is as it was; besides it only the run's staged files (the
            // patch, the file being made) and the patch's record.
            EXPECT_EQ(md5Of(readFile(install / "data/world.pak")), md5Of(version1()));
            const auto left = staged();
            EXPECT_EQ(left.size(), 2u);
            for (const auto& path : left)
                EXPECT_TRUE(path.filename().string().ends_with("~world.pak")) << path;
            for (const auto& name : strays())
                EXPECT_TRUE(engine::isStagedName(fs::path(name).filename().string()) ||
                            name == "data/.world.pak.resume-patch")
                    << name;
        }
        ASSERT_TRUE(caught) << "no run was caught applying the patch";

        // The next run finishes from what the killed one left, and leaves the installation
        // exactly as the release has it.
        auto args = arguments(server.baseUrl(), threads);
        std::string command;
        for (const auto& a : args)
            command += "'" + a + "' ";
        const auto before = server.requests().size();
        const int exit = std::system((command + "> /dev/null 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0);
        EXPECT_EQ(md5Of(readFile(install / "data/world.pak")), md5Of(version2()));
        EXPECT_EQ(readFile(install / "game.bin"), release.entries()[0].content);
        EXPECT_EQ(engine::readDataDat(install / "data.dat"), 2.0);
        EXPECT_EQ(strays(), std::vector<std::string>{});
        // The killed run had the whole patch: it is checked and used again, not fetched.
        const auto requests = server.requests();
        for (auto q = requests.begin() + static_cast<std::ptrdiff_t>(before); q != requests.end(); ++q) {
            EXPECT_FALSE(q->path.ends_with(".zst")) << q->path;
            EXPECT_EQ(std::count(q->names.begin(), q->names.end(), "data\\world.pak.bz2"), 0);
        }
    }
}
