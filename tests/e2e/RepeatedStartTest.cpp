// An installation that is already up to date, its launcher started again and again as a
// desktop entry starts it: from another working folder, on a display with a window manager.
// The list is answered at once or after a while, so that the run ends before, about when and
// after the window first paints. The player causes nothing, so no window but the launcher's
// may ever be mapped and no box may open.
#include "tests/e2e/LauncherRun.h"
#include "tests/e2e/ServedRelease.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/support/SampleGame.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QColor>

#include <fstream>
#include <iterator>
#include <map>
#include <thread>

using namespace vantorel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr QPoint kClose{722 + 19, 89 + 12};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RepeatedStarts, AnUpToDateInstallationNeverOpensAWindowThePlayerDidNotCause) {
    TempDir dir{"vantorel-starts"};
    VirtualDisplay display{dir.path(), {1024, 768}, WindowManager::Openbox};
    if (!display.started())
        GTEST_SKIP() << "Xvfb cannot start here";

    const auto files = writeSampleGame(dir / "game", {{1000, 20000, 150000}, 11});
    fs::copy_file(fs::path(VANTOREL_SOURCE_DIR) / "scripts" / "sample-client.sh", dir / "game" / "game.sh");

    // `kitforge serve` answers at once, so the run ends before or about when the window first
    // paints; a scripted server answers the list late, so that the run ends after it.
    ServedRelease served(dir / "game", dir / "release");
    const std::string list = readFile(dir / "release" / "files.xml");
    const std::chrono::milliseconds delays[] = {60ms, 150ms, 300ms};
    std::map<std::string, ScriptedReply> replies;
    for (const auto delay : delays) {
        ScriptedReply reply = ScriptedReply::ok(list);
        reply.delay = delay;
        replies.emplace("/d" + std::to_string(delay.count()) + "/files.xml", reply);
    }
    ScriptedServer late(replies);
    // Every other start from `kitforge serve`, the others from the late answers in turn.
    const auto address = [&](int start) {
        if (start % 2 == 0)
            return served.baseUrl();
        const auto delay = delays[static_cast<std::size_t>(start / 2) % std::size(delays)];
        return late.baseUrl() + "d" + std::to_string(delay.count()) + "/";
    };

    LauncherRun run(dir.path(), Program::Shipped, served.baseUrl(), "game.sh");
    // The installation holds the release's files already; the first start finds them by
    // their digests and records the list's time, the others find it up to date.
    for (const auto& relative : files) {
        fs::create_directories((run.folder() / relative).parent_path());
        fs::copy_file(dir / "game" / relative, run.folder() / relative);
    }
    fs::copy_file(dir / "game" / "game.sh", run.folder() / "game.sh");

    // Started from an empty folder beside the installation, as a file manager would.
    fs::create_directories(dir / "elsewhere");
    run.setWorkingFolder(dir / "elsewhere");
    constexpr int kStarts = 24;
    for (int start = 0; start < kStarts; ++start) {
        const std::string url = address(start);
        int status = 0;
        runCommand(
            {KITFORGE, "settings", (run.folder() / "vantorel").string(), "--base-url", url, "--game-path", "game.sh"},
            &status);
        ASSERT_EQ(status, 0);
        if (!run.start(display)) {
            const auto ended = run.process().waitFor(0ms);
            FAIL() << "start " << start << ": no window; the launcher "
                   << (!ended ? "is still running" : *ended < 0 ? "was ended by a signal" : "ended with " + std::to_string(*ended))
                   << "\n"
                   << run.log();
        }
        const std::string window = run.window();

        // Watched while the run goes and for a while after (a box about Start's pictures
        // would come within a tick of the run's end); then Start must shine.
        std::vector<std::string> strangers;
        const auto until = std::chrono::steady_clock::now() + 1500ms;
        while (std::chrono::steady_clock::now() < until) {
            for (const auto& w : display.visibleWindows(run.process()))
                if (w != window)
                    strangers.push_back(display.title(w));
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(strangers.empty()) << "start " << start << " (" << url << ") mapped another window: \""
                                       << strangers.front() << "\"";
        ASSERT_TRUE(LauncherRun::waitUntil([&] { return run.startLooksEnabled(); }, 20s))
            << "start " << start << ": the run did not end\n"
            << run.log();

        run.click(kClose);
        ASSERT_EQ(run.process().waitFor(10s), 0) << "start " << start << "\n" << run.log();
    }
    EXPECT_TRUE(fs::exists(run.folder() / "data.dat"));
}

} // namespace
