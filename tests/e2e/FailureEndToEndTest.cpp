// What the player sees and can still do when something goes wrong, in the real launcher on
// a virtual X display: a box that says what happened over a window that stays usable, a
// game client that cannot be started, and a launcher started twice on one installation.
// Set VANTOREL_E2E_SHOTS to a folder to keep the screenshots the tests take.
#include "platform/InstallationLock.h"
#include "tests/e2e/LauncherRun.h"
#include "tests/e2e/ServedRelease.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/support/CuttingProxy.h"
#include "tests/support/Files.h"
#include "tests/support/SampleGame.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vantorel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr QPoint kStart{340 + 100, 406 + 20};
constexpr QPoint kClose{722 + 19, 89 + 12};
constexpr QPoint kWebsite{320 + 27, 216 + 32};
constexpr QPoint kFullCheck{682 + 23, 323 + 37};
const std::string kCantReach = "Can't reach the update server.";

// A port of 127.0.0.1 that nothing listens on: the server is down.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class FailureEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.started())
            GTEST_SKIP() << "Xvfb cannot start here";
    }

    LauncherRun& launch(Program program, const std::string& baseUrl, const std::string& gamePath = "game.sh") {
        run = std::make_unique<LauncherRun>(dir.path(), program, baseUrl, gamePath);
        EXPECT_TRUE(run->start(display)) << run->log();
        return *run;
    }

    // A sample game served by kitforge serve.
    std::string servedGame() {
        writeSampleGame(dir / "game", {{1000, 20000}, 3});
        fs::copy_file(fs::path(VANTOREL_SOURCE_DIR) / "scripts" / "sample-client.sh", dir / "game" / "game.sh");
        release = std::make_unique<ServedRelease>(dir / "game", dir / "release");
        return release->baseUrl();
    }

    std::string xdotool(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runCommand(argv, nullptr, {{"DISPLAY", display.name()}});
    }

    // The visible window titled `title`, once it shows.
    std::string windowNamed(const std::string& title) const {
        std::string pattern;
        for (const char c : title) {
            if (std::string_view(".^$*+?()[]{}|\\").find(c) != std::string_view::npos)
                pattern += '\\';
            pattern += c;
        }
        return windowMatching("^" + pattern + "$");
    }
    // The visible window whose title matches the regular expression, once it shows.
    std::string windowMatching(const std::string& pattern) const {
        std::string window;
        LauncherRun::waitUntil(
            [&] {
                std::istringstream found(xdotool({"search", "--onlyvisible", "--name", pattern}));
                return static_cast<bool>(found >> window);
            },
            20s);
        return window;
    }

    // The screen, kept when VANTOREL_E2E_SHOTS names a folder.
    QImage shot(const std::string& name, QRect area = {}) const {
        QImage image = display.screenshot();
        if (!area.isEmpty())
            image = image.copy(area);
        if (const char* folder = std::getenv("VANTOREL_E2E_SHOTS")) {
            fs::create_directories(folder);
            image.save(QString::fromStdString((fs::path(folder) / (name + ".png")).string()));
        }
        return image;
    }

    TempDir dir{"vantorel-e2e"};
    VirtualDisplay display{dir.path()};
    std::unique_ptr<ServedRelease> release;
    std::unique_ptr<LauncherRun> run;
};

// Dark pixels (text) in a row band of an image.
int darkPixels(const QImage& image, int top, int bottom) {
    int n = 0;
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)).lightness() < 80)
                ++n;
    return n;
}

// The server is down: the box says so inside (its caption as its first line), curl's words
// wait behind "Show details", the box sits over the launcher, and the launcher is not
// blocked: its Close button ends the program while the box is still open.
TEST_F(FailureEndToEnd, ServerDownBoxSaysWhatHappenedAndCloseStillEndsTheProgram) {
    LauncherRun& r = launch(Program::Probed, "http://127.0.0.1:" + std::to_string(closedPort()) + "/");
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return !r.boxes().empty(); }, 30s)) << r.log();
    // What happened and what to do come first; the box's own caption follows.
    EXPECT_EQ(r.boxes(), std::vector<std::string>{kCantReach + " | " + kCantReach +
                                                  " | Check your connection, then press Try again. | "
                                                  "Unable to download..."});
    const std::string box = windowNamed(kCantReach);
    ASSERT_FALSE(box.empty());
    const QRect boxArea = display.geometry(box);
    const QRect launcher = display.geometry(r.window());
    EXPECT_LE((boxArea.center() - launcher.center()).manhattanLength(), 40)
        << "the box is not over the launcher: box at " << boxArea.x() << "," << boxArea.y() << " " << boxArea.width()
        << "x" << boxArea.height() << ", launcher at " << launcher.x() << "," << launcher.y() << " " << launcher.width()
        << "x" << launcher.height();

    // The caption is drawn inside the box, in its upper part, above the buttons.
    std::this_thread::sleep_for(500ms);
    shot("server-down-screen");
    const QImage seen = shot("server-down-box", boxArea);
    ASSERT_FALSE(seen.isNull());
    EXPECT_GT(darkPixels(seen, 0, seen.height() / 2), 40) << "no text in the box";

    // The details unfold under the buttons.
    xdotool({"windowfocus", "--sync", box, "key", "Tab", "space"});
    std::this_thread::sleep_for(500ms);
    const QRect unfolded = display.geometry(box);
    EXPECT_GT(unfolded.height(), boxArea.height()) << "Show details did not unfold";
    shot("server-down-box-details", unfolded);

    // The launcher answers while the box waits: a link button opens its page (the box,
    // taller now, is moved off the button first, as a player would).
    xdotool({"windowmove", "--sync", box, "0", "0"});
    std::this_thread::sleep_for(300ms);
    r.click(kWebsite);
    EXPECT_TRUE(LauncherRun::waitUntil([&] { return r.opened().size() == 1; }, 10s)) << r.log();
    ASSERT_TRUE(r.process().running());
    ASSERT_FALSE(windowNamed(kCantReach).empty()) << "the box went away";
    r.click(kClose);
    EXPECT_EQ(r.process().waitFor(10s), 0) << r.log();
}

// Start with a game client that may not run: a box says why, takes the keyboard at once
// (Enter reaches it without anyone focusing it), and the launcher stays.
TEST_F(FailureEndToEnd, StartWithAClientThatMayNotRunSaysWhyAndTheLauncherStays) {
    const std::string url = servedGame();
    run = std::make_unique<LauncherRun>(dir.path(), Program::Probed, url, "client.sh");
    std::ofstream(run->folder() / "client.sh") << "#!/bin/sh\n"; // not executable
    ASSERT_TRUE(run->start(display)) << run->log();
    LauncherRun& r = *run;
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return r.buttonsEnabled(); }, 60s)) << r.log();
    std::this_thread::sleep_for(300ms); // the Start plate shows its enabled look
    r.click(kStart);
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return !r.boxes().empty(); }, 10s)) << r.log();
    const std::string expected = "Unable to start the game | Unable to start the game | " +
                                 (fs::canonical(r.folder()) / "client.sh").string() + "\\nPermission denied";
    EXPECT_EQ(r.boxes().back(), expected);
    const std::string box = windowNamed("Unable to start the game");
    ASSERT_FALSE(box.empty());
    shot("client-may-not-run-box", display.geometry(box));
    std::this_thread::sleep_for(300ms);
    xdotool({"key", "Return"}); // to whatever has the keyboard
    EXPECT_TRUE(LauncherRun::waitUntil(
        [&] {
            return xdotool({"search", "--onlyvisible", "--name", "^Unable to start the game$"}).empty();
        },
        5s))
        << "the box did not have the keyboard";
    EXPECT_TRUE(r.process().running()) << r.log();
    EXPECT_FALSE(fs::exists(r.folder() / "game-started.txt"));
}

// An empty installation whose update failed has no game to start: Start stays off.
TEST_F(FailureEndToEnd, StartStaysOffWhenThereIsNoGameToStart) {
    LauncherRun& r = launch(Program::Probed, servedGame(), "missing.sh");
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return r.buttonChanges() >= 2; }, 60s)) << r.log();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(r.buttonsEnabled());
    r.click(kStart);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(r.boxes().empty());
    EXPECT_EQ(r.statuses().back(), "You may start the game");
}

// A second launcher on the same installation raises the first one's window and ends with
// 0; it never opens a window of its own, and the first keeps its update.
TEST_F(FailureEndToEnd, SecondLauncherRaisesTheFirstAndEndsWithZero) {
    LauncherRun& r = launch(Program::Shipped, servedGame());
    const QRect launcher = display.geometry(r.window());
    // Another program's window covers the launcher.
    QImage red(1024, 768, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "cover.png").string())));
    ChildProcess cover({"display", "-geometry", "+0+0", (dir / "cover.png").string()},
                       ChildOptions{{}, {{"DISPLAY", display.name()}}, dir / "cover.log"});
    const auto covered = [&] {
        const QImage screen = display.screenshot();
        return !screen.isNull() && QColor(screen.pixel(launcher.center())) == QColor(Qt::red);
    };
    ASSERT_TRUE(LauncherRun::waitUntil(covered, 20s)) << "the cover never showed";

    auto second = r.startAgain();
    EXPECT_EQ(second->waitFor(20s), 0);
    EXPECT_TRUE(LauncherRun::waitUntil([&] { return !covered(); }, 5s)) << "the first window was not raised";
    shot("raised-launcher");
    EXPECT_TRUE(r.process().running());
    std::istringstream windows(xdotool({"search", "--onlyvisible", "--name", "^Vantorel$"}));
    std::vector<std::string> found{std::istream_iterator<std::string>(windows), {}};
    EXPECT_EQ(found, std::vector<std::string>{r.window()});
    cover.kill(SIGTERM);
}

// The player closed the launcher and started it again while the first one was still ending
// (stopping its run, its window gone): the second waits for the first to end and opens its
// own window, instead of telling of another update or ending without a word. The first is
// held still here, as an ending launcher is: it holds the installation and does not answer.
TEST_F(FailureEndToEnd, ALauncherStartedWhileTheFirstEndsOpensOnceItHasEnded) {
    LauncherRun& r = launch(Program::Shipped, servedGame());
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return r.startLooksEnabled(); }, 30s)) << r.log();
    r.process().kill(SIGSTOP);
    auto second = r.startAgain();
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(second->running()) << "the second launcher did not wait for the first";
    r.process().kill(SIGKILL);
    ASSERT_TRUE(r.process().waitFor(10s).has_value());
    const auto window = display.waitForWindow(*second);
    ASSERT_TRUE(window.has_value()) << "the second launcher opened no window";
    EXPECT_EQ(xdotool({"getwindowname", *window}), "Vantorel\n");
    EXPECT_TRUE(xdotool({"search", "--onlyvisible", "--name", "^Another update of this installation is running$"})
                    .empty());
    second->kill(SIGTERM);
    EXPECT_TRUE(second->waitFor(10s).has_value());
}

} // namespace

namespace {

// The installation is being updated by vantorel-update, which has no window to raise: the
// launcher says so and ends with 0, opening no window of its own.
TEST_F(FailureEndToEnd, LauncherWhileTheTerminalToolUpdatesSaysSoAndEnds) {
    run = std::make_unique<LauncherRun>(dir.path(), Program::Shipped, "http://127.0.0.1:1/", "game.sh");
    const vantorel::platform::InstallationLock tool(run->folder());
    ASSERT_TRUE(tool.state() == vantorel::platform::InstallationLock::State::Held);
    ASSERT_TRUE(run->start(display)) << run->log(); // its only window is the box
    EXPECT_EQ(xdotool({"getwindowname", run->window()}), "Another update of this installation is running\n");
    xdotool({"windowfocus", "--sync", run->window(), "key", "Return"});
    EXPECT_EQ(run->process().waitFor(10s), 0) << run->log();
}

// The list answered with 404: the transfer failure's box, then both buttons enabled and the
// window open, the status in the box's details.
TEST_F(FailureEndToEnd, ListNotFoundTakesTheFailurePathAndTheWindowStays) {
    ScriptedServer server({}); // every path answers 404
    LauncherRun& r = launch(Program::Probed, server.baseUrl());
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return !r.boxes().empty(); }, 30s)) << r.log();
    const std::string what = "The server has no update list (404).";
    EXPECT_EQ(r.boxes(), std::vector<std::string>{what + " | " + what +
                                                  " | Try again later or tell the server's staff. | "
                                                  "Unable to download..."});
    const std::string box = windowNamed(what);
    ASSERT_FALSE(box.empty());
    xdotool({"windowfocus", "--sync", box, "key", "Tab", "space"});
    std::this_thread::sleep_for(500ms);
    shot("not-found-box-details", display.geometry(box));
    // Esc closes the box as OK: no new run.
    xdotool({"windowfocus", "--sync", box, "key", "Escape"});
    // Full check (Try again) on, Start off: the empty installation has no game to start.
    EXPECT_TRUE(LauncherRun::waitUntil([&] { return r.buttonChanges() >= 2; }, 10s)) << r.log();
    EXPECT_FALSE(r.buttonsEnabled());
    EXPECT_EQ(r.statuses().back(), "Could not update files");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(r.boxes().size(), 1u) << "Esc started another run";
    EXPECT_TRUE(r.process().running());
}

} // namespace

namespace {

std::string upstreamOf(const std::string& baseUrl) {
    const auto host = baseUrl.find("127.0.0.1");
    return baseUrl.substr(host, baseUrl.find('/', host) - host);
}

// The connection breaks in the middle of a large file, every time: after its tries the run
// fails, the window stays with the failure look (the status in the failure colour, Start
// off on an empty installation, Full check as Try again), and once the server is back one
// press on Try again completes the install.
TEST_F(FailureEndToEnd, ServerStoppedMidDownloadKeepsTheWindowAndTryAgainCompletesTheInstall) {
    writeSampleGame(dir / "game", {{1000, 10000000}, 5});
    fs::copy_file(fs::path(VANTOREL_SOURCE_DIR) / "scripts" / "sample-client.sh", dir / "game" / "game.sh");
    release = std::make_unique<ServedRelease>(dir / "game", dir / "release");
    RelayRule cut;
    cut.offset = 2000000; // every answer longer than that: the list and the small files pass
    cut.count = -1;
    CuttingProxy relay(upstreamOf(release->baseUrl()), {cut});
    LauncherRun& r = launch(Program::Probed, relay.baseUrl());
    // Between the tries the status line counts down.
    ASSERT_TRUE(LauncherRun::waitUntil(
        [&] {
            const auto s = r.statuses();
            return !s.empty() && s.back().starts_with("Connection lost. Trying again in ");
        },
        60s))
        << r.log();
    shot("cut-download-retrying");
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return !r.boxes().empty(); }, 60s)) << r.log();
    const std::string what = "The connection to the update server was lost.";
    EXPECT_EQ(r.boxes().back().substr(0, what.size() * 2 + 3), what + " | " + what) << r.boxes().back();
    // While it waited to try again it counted down, and the size line held no rate.
    const auto statuses = r.statuses();
    EXPECT_NE(std::find_if(statuses.begin(), statuses.end(),
                           [](const std::string& s) { return s.starts_with("Connection lost. Trying again in "); }),
              statuses.end());
    const std::string box = windowNamed(what);
    ASSERT_FALSE(box.empty());
    std::this_thread::sleep_for(300ms);
    shot("cut-download-box");
    xdotool({"windowfocus", "--sync", box, "key", "Escape"});
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return r.buttonChanges() >= 2; }, 10s)) << r.log();
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(r.process().running()) << "the launcher ended after a cut download";
    EXPECT_FALSE(r.buttonsEnabled()) << "Start must stay off with no game to start";
    EXPECT_EQ(r.statuses().back(), "Could not update files");
    const QImage failed = shot("cut-download-failed");
    // The status line is drawn in the failure colour: reddish pixels on the line.
    int red = 0;
    const QRect launcher = display.geometry(r.window());
    for (int y = launcher.y() + 312; y < launcher.y() + 331; ++y)
        for (int x = launcher.x() + 166; x < launcher.x() + 500; ++x) {
            const QColor c(failed.pixel(x, y));
            if (c.red() > 180 && c.green() < 160 && c.blue() < 140)
                ++red;
        }
    EXPECT_GT(red, 20) << "the status line does not look failed";

    relay.setRules({}); // the server is back
    r.click(kFullCheck);
    EXPECT_TRUE(LauncherRun::waitUntil([&] { return r.buttonsEnabled(); }, 60s)) << r.log();
    EXPECT_EQ(r.statuses().back(), "You may start the game");
    EXPECT_TRUE(fs::exists(r.folder() / "game.sh"));
    shot("cut-download-tried-again");
}

// A server that takes the connection and never answers: the size line says that the window
// waits within three seconds, long before the stall time.
TEST_F(FailureEndToEnd, AServerThatNeverAnswersShowsTheWaitAtOnce) {
    ScriptedReply silent = ScriptedReply::ok("<files/>");
    silent.sendAtOnce = 0;
    silent.stall = true;
    ScriptedServer server({{"/files.xml", silent}});
    LauncherRun& r = launch(Program::Probed, server.baseUrl());
    ASSERT_TRUE(LauncherRun::waitUntil(
        [&] {
            const auto s = r.statuses();
            return std::find(s.begin(), s.end(), "Downloading updates list") != s.end();
        },
        10s))
        << r.log();
    const auto asked = std::chrono::steady_clock::now();
    const auto waiting = [&] {
        const auto lines = r.sizeLines();
        return std::find(lines.begin(), lines.end(), "Waiting for the server to answer") != lines.end();
    };
    ASSERT_TRUE(LauncherRun::waitUntil(waiting, 5s)) << r.log();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    std::this_thread::sleep_for(200ms);
    shot("no-answer-waiting");
    server.stop();
    r.click(kClose);
    r.process().waitFor(10s);
}

// Something of the player's stands where the update needs a folder: one box that names the
// folder whole, says why in words, never a bare number as its caption.
TEST_F(FailureEndToEnd, AFileInTheWayIsNamedInWords) {
    const std::string url = servedGame();
    run = std::make_unique<LauncherRun>(dir.path(), Program::Probed, url, "game.sh");
    std::string folder;
    for (const auto& e : fs::recursive_directory_iterator(dir / "game"))
        if (e.is_directory()) {
            folder = fs::relative(e.path(), dir / "game").begin()->string();
            break;
        }
    ASSERT_FALSE(folder.empty());
    std::ofstream(run->folder() / folder) << "the player's";
    ASSERT_TRUE(run->start(display)) << run->log();
    LauncherRun& r = *run;
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return !r.boxes().empty(); }, 30s)) << r.log();
    const std::string path = (fs::canonical(r.folder()) / folder).string();
    const std::string what = "Can't write to " + path + ": a file stands where a folder should be.";
    EXPECT_EQ(r.boxes().back(), what + " | " + what +
                                    " | Make sure you may write there, then press Try again. | Update Failed | " +
                                    path);
    const std::string box = windowNamed(what);
    ASSERT_FALSE(box.empty());
    std::this_thread::sleep_for(300ms);
    shot("file-in-the-way-box");
    // The box has the keyboard: Esc closes it, and the launcher stays.
    xdotool({"key", "Escape"});
    EXPECT_TRUE(LauncherRun::waitUntil([&] { return r.buttonChanges() >= 2; }, 10s)) << r.log();
    EXPECT_EQ(r.statuses().back(), "Could not update files");
    EXPECT_TRUE(r.process().running());
    EXPECT_EQ(readFile(r.folder() / folder), "the player's");
}

// In a Portuguese session the window speaks Portuguese, its boxes too.
TEST_F(FailureEndToEnd, APortugueseSessionGetsPortugueseWords) {
    run = std::make_unique<LauncherRun>(dir.path(), Program::Probed,
                                        "http://127.0.0.1:" + std::to_string(closedPort()) + "/", "game.sh");
    ASSERT_TRUE(run->start(display, {{"LANG", "pt_BR.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}})) << run->log();
    LauncherRun& r = *run;
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return !r.boxes().empty(); }, 30s)) << r.log();
    const std::string what = "Não foi possível contatar o servidor de atualizações.";
    EXPECT_EQ(r.boxes().back().substr(0, what.size()), what) << r.boxes().back();
    const std::string box = windowMatching("contatar o servidor");
    ASSERT_FALSE(box.empty());
    std::this_thread::sleep_for(300ms);
    shot("portuguese-server-down");
    xdotool({"windowfocus", "--sync", box, "key", "Escape"});
    EXPECT_TRUE(LauncherRun::waitUntil([&] { return r.buttonChanges() >= 2; }, 10s)) << r.log();
    EXPECT_EQ(r.statuses().back(), "Não foi possível atualizar os arquivos");
}

} // namespace

namespace {

// Whether the window asks for attention: the urgency of its WM_HINTS, or the window
// manager's "demands attention" state.
bool urgent(const VirtualDisplay& display, const std::string& window) {
    const std::string hints =
        runCommand({"xprop", "-id", window, "-notype", "-f", "WM_HINTS", "32c", " $0\n", "WM_HINTS", "_NET_WM_STATE"},
                   nullptr, {{"DISPLAY", display.name()}});
    if (hints.find("_NET_WM_STATE_DEMANDS_ATTENTION") != std::string::npos)
        return true;
    const auto space = hints.find(' ');
    return space != std::string::npos && (std::strtol(hints.c_str() + space + 1, nullptr, 10) & 256) != 0;
}

// A run that ends while the player looks at another window asks for attention: the window's
// urgency hint.
TEST_F(FailureEndToEnd, ARunThatEndsUnseenAsksForAttention) {
    writeSampleGame(dir / "game", {{1000, 300000}, 7}); // some seconds at the rate below
    fs::copy_file(fs::path(VANTOREL_SOURCE_DIR) / "scripts" / "sample-client.sh", dir / "game" / "game.sh");
    release = std::make_unique<ServedRelease>(dir / "game", dir / "release");
    const std::string url = release->baseUrl();
    run = std::make_unique<LauncherRun>(dir.path(), Program::Probed, url, "game.sh");
    fs::create_directories(run->home() / ".config" / "vantorel");
    std::ofstream(run->home() / ".config" / "vantorel" / "launcher.ini") << "max-rate=16K\n"; // a slow run
    // Under a window manager, as a player's desktop has one.
    ChildProcess manager({"openbox", "--sm-disable"}, ChildOptions{{}, {{"DISPLAY", display.name()}}, dir / "wm.log"});
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(run->start(display)) << run->log();
    LauncherRun& r = *run;
    // Another program's window, with the keyboard, covers the launcher.
    QImage red(1024, 768, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((dir / "cover.png").string())));
    ChildProcess cover({"display", "-geometry", "+0+0", (dir / "cover.png").string()},
                       ChildOptions{{}, {{"DISPLAY", display.name()}}, dir / "cover.log"});
    std::string coverWindow;
    ASSERT_TRUE(LauncherRun::waitUntil(
        [&] {
            std::istringstream found(xdotool({"search", "--onlyvisible", "--class", "display"}));
            return static_cast<bool>(found >> coverWindow);
        },
        20s));
    xdotool({"mousemove", "500", "700", "windowfocus", coverWindow});
    EXPECT_FALSE(urgent(display, r.window()));
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return r.buttonsEnabled(); }, 60s)) << r.log();
    EXPECT_TRUE(LauncherRun::waitUntil([&] { return urgent(display, r.window()); }, 5s))
        << "the window did not ask for attention";
    cover.kill(SIGTERM);
    manager.kill(SIGTERM);
}

} // namespace
