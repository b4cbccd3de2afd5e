// The launcher window as a player uses it: the real program on a virtual X display with a
// compositing manager, pressed, dragged and typed at with xdotool, updating from `kitforge
// serve` (or a server that stalls, or one that sends damaged streams) on 127.0.0.1. One table
// of scenarios; each row names the program it runs (the launcher players get, or its copy
// with the probe that reports the status line and the buttons), the server, and what the
// player does and sees.
#include "controls/TPngPack.h"
#include "platform/ResourceStore.h"
#include "resources/WindowResources.h"
#include "tests/e2e/LauncherRun.h"
#include "tests/e2e/ServedRelease.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/support/SampleGame.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"
#include "ui/LayoutTable.h"

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <sstream>
#include <thread>

using namespace vantorel;
using namespace vantorel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Centres of the controls, in window coordinates.
constexpr QPoint kStart{340 + 100, 406 + 20};
constexpr QPoint kFullCheck{682 + 23, 323 + 37};
constexpr QPoint kClose{722 + 19, 89 + 12};
constexpr QPoint kWebsite{320 + 27, 216 + 32};
constexpr QPoint kFacebook{407 + 33, 216 + 32};
constexpr QPoint kDonations{504 + 30, 216 + 32};

const std::string kReady = "You may start the game";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Whether `seen` holds the `expected` texts in this order (others may lie between); an
// expected text ending in "…" matches every status that begins with the rest.
bool inOrder(const std::vector<std::string>& seen, const std::vector<std::string>& expected) {
    auto at = seen.begin();
    for (const std::string& e : expected) {
        const bool prefix = e.size() >= 3 && e.compare(e.size() - 3, 3, "…") == 0;
        const std::string want = prefix ? e.substr(0, e.size() - 3) : e;
        at = std::find_if(at, seen.end(), [&](const std::string& s) {
            return prefix ? s.rfind(want, 0) == 0 && s != "Downloading updates list" : s == want;
        });
        if (at == seen.end())
            return false;
        ++at;
    }
    return true;
}

// A picture of the window's resources: "SKIN" from the image pack, else a layout picture.
QImage resourceImage(const std::string& name) {
    const platform::ResourceStore store(resources::windowResources(), {});
    QImage image;
    if (name == "SKIN") {
        controls::TPngPack pack(store, 1u);
        pack.GetImage(-1, image);
    } else if (const auto* bytes = store.findRcData(name)) {
        image.loadFromData(bytes->data(), static_cast<int>(bytes->size()));
    }
    return image.convertToFormat(QImage::Format_ARGB32);
}

int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

std::string joined(const std::vector<std::string>& lines) {
    std::ostringstream s;
    for (const auto& l : lines)
        s << "\n  " << l;
    return s.str();
}

// Kitforge: the release as published. Stalling: the manifest arrives, the files never do.
// Damaged: the manifest arrives, the batch answer holds no bzip2 stream. None: the launcher
// has no settings.
enum class Server { Kitforge, Stalling, Damaged, None };

class WindowEndToEnd;

struct Scenario {
    std::string name;
    Program program;
    Server server;
    std::function<void(WindowEndToEnd&, LauncherRun&)> play;
    std::vector<std::string> settings = {}; // more `kitforge settings` options
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class WindowEndToEnd : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        if (!display.started())
            GTEST_SKIP() << "Xvfb cannot start here";
        const auto files = writeSampleGame(dir / "game", {{1000, 20000, 150000, 300000}, 7});
        // The largest file, compared between the game and the installation.
        relative = *std::max_element(files.begin(), files.end(), [&](const auto& a, const auto& b) {
            return fs::file_size(dir / "game" / a) < fs::file_size(dir / "game" / b);
        });
        original = dir / "game" / relative;
        fs::copy_file(fs::path(VANTOREL_SOURCE_DIR) / "scripts" / "sample-client.sh", dir / "game" / "game.sh");
    }

    // A fresh installation, updating from the server of the scenario.
    LauncherRun& launch() {
        const Scenario& s = GetParam();
        std::string url;
        if (s.server == Server::Kitforge) {
            release = std::make_unique<ServedRelease>(dir / "game", dir / "release",
                                                      std::vector<std::string>{"--critical", "game.sh"});
            url = release->baseUrl();
        } else if (s.server != Server::None) {
            publishRelease(dir / "game", dir / "release");
            auto files = ScriptedReply::ok("<html><body>404 Not Found</body></html>");
            if (s.server == Server::Stalling) {
                files = ScriptedReply{"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nBZh9", 4};
                files.stall = true;
            }
            stalling = std::make_unique<ScriptedServer>(std::map<std::string, ScriptedReply>{
                {"/files.xml", ScriptedReply::ok(readFile(dir / "release" / "files.xml"))}, {"/download.php", files}});
            url = stalling->baseUrl();
        }
        run = std::make_unique<LauncherRun>(dir.path(), s.program, url, "game.sh", s.settings);
        EXPECT_TRUE(run->start(display)) << run->log();
        return *run;
    }

public:
    TempDir dir{"vantorel-e2e"};
    VirtualDisplay display{dir.path()};
    std::unique_ptr<ServedRelease> release;
    std::unique_ptr<ScriptedServer> stalling;
    std::unique_ptr<LauncherRun> run;
    std::string relative;
    fs::path original;
};

// Waits for the probe to report the end of a run: both buttons enabled after `changes`
// earlier changes of theirs.
void waitForRunEnd(LauncherRun& run, int changes = 0) {
    ASSERT_TRUE(LauncherRun::waitUntil([&] { return run.buttonChanges() > changes && run.buttonsEnabled(); }, 60s))
        << "statuses:" << joined(run.statuses()) << "\n"
        << run.log();
}

TEST_P(WindowEndToEnd, Plays) {
    LauncherRun& r = launch();
    ASSERT_FALSE(r.window().empty());
    GetParam().play(*this, r);
}

const Scenario kScenarios[] = {
    {"FreshInstallShowsEachStepAndEnablesBothButtons", Program::Probed, Server::Kitforge,
     [](WindowEndToEnd& t, LauncherRun& r) {
         waitForRunEnd(r);
         EXPECT_TRUE(inOrder(r.statuses(),
                             {"Downloading updates list", "Checking files, please wait...", "Downloading …", kReady}))
             << joined(r.statuses());
         EXPECT_EQ(r.statuses().back(), kReady);
         EXPECT_EQ(readFile(r.folder() / t.relative), readFile(t.original));
         EXPECT_TRUE(fs::exists(r.folder() / "data.dat"));
         // What the probe says is what the player sees.
         EXPECT_TRUE(LauncherRun::waitUntil([&] { return r.startLooksEnabled(); }, 5s));
     }},
    {"FullCheckRepairsADamagedFile", Program::Probed, Server::Kitforge,
     [](WindowEndToEnd& t, LauncherRun& r) {
         waitForRunEnd(r);
         const int changes = r.buttonChanges();
         const std::string good = readFile(r.folder() / t.relative);
         std::string bad = good;
         bad[bad.size() / 2] = static_cast<char>(~bad[bad.size() / 2]); // same size: only hashing finds it
         std::ofstream(r.folder() / t.relative, std::ios::binary | std::ios::trunc) << bad;
         r.click(kFullCheck);
         waitForRunEnd(r, changes + 1);
         EXPECT_EQ(readFile(r.folder() / t.relative), good);
         const auto all = r.statuses();
         EXPECT_TRUE(inOrder(all, {kReady, "Checking files, please wait...", "Downloading …", kReady})) << joined(all);
         EXPECT_TRUE(r.process().running());
     }},
    {"StartRunsTheGameClientAndEndsWithZero", Program::Shipped, Server::Kitforge,
     [](WindowEndToEnd&, LauncherRun& r) {
         // The program players get reports nothing: the run has ended when data.dat is
         // written and Start shows its gold plate.
         ASSERT_TRUE(
             LauncherRun::waitUntil([&] { return fs::exists(r.folder() / "data.dat") && r.startLooksEnabled(); }, 60s))
             << r.log();
         r.click(kStart);
         EXPECT_EQ(r.process().waitFor(20s), 0) << r.log();
         ASSERT_TRUE(LauncherRun::waitUntil([&] { return fs::exists(r.folder() / "game-started.txt"); }, 10s));
         const std::string line = readFile(r.folder() / "game-started.txt");
         EXPECT_NE(line.find("sample game client: started"), std::string::npos) << line;
         // The client runs in the installation, though the launcher was started elsewhere.
         EXPECT_NE(line.find(" in " + fs::canonical(r.folder()).string() + " with"), std::string::npos) << line;
         EXPECT_FALSE(fs::exists(r.folder().parent_path() / "data.dat"));
     }},
    {"CloseDuringARunEndsWithZero", Program::Probed, Server::Stalling,
     [](WindowEndToEnd&, LauncherRun& r) {
         ASSERT_TRUE(LauncherRun::waitUntil(
             [&] {
                 return inOrder(r.statuses(), {"Downloading updates list", "Checking files, please wait..."});
             },
             30s))
             << joined(r.statuses());
         std::this_thread::sleep_for(300ms); // into the download, which never ends
         ASSERT_TRUE(r.process().running());
         r.click(kClose);
         EXPECT_EQ(r.process().waitFor(10s), 0) << r.log();
         EXPECT_FALSE(r.buttonsEnabled());
     }},
    {"LinkButtonsOpenTheirAddresses", Program::Shipped, Server::Kitforge,
     [](WindowEndToEnd&, LauncherRun& r) {
         const std::pair<QPoint, std::string> links[] = {
             {kWebsite, WEBSITE_URL}, {kFacebook, FACEBOOK_URL}, {kDonations, std::string(WEBSITE_URL) + "donates/"}};
         std::vector<std::string> expected;
         for (const auto& [at, address] : links) {
             r.click(at);
             expected.push_back(address);
             EXPECT_TRUE(LauncherRun::waitUntil([&] { return r.opened().size() == expected.size(); }, 10s))
                 << address << "\n"
                 << r.log();
         }
         EXPECT_EQ(r.opened(), expected);
         EXPECT_TRUE(r.process().running());
     }},
    {"SkinBlendsWithTheDesktopAndTheWindowDragsByItsBarsAndBackdrop", Program::Shipped, Server::Kitforge,
     [](WindowEndToEnd& t, LauncherRun& r) {
         ASSERT_TRUE(
             LauncherRun::waitUntil([&] { return fs::exists(r.folder() / "data.dat") && r.startLooksEnabled(); }, 60s))
             << r.log();
         const QImage skin = resourceImage("SKIN");
         ASSERT_EQ(skin.size(), QSize(800, 600));
         QRect window = t.display.geometry(r.window());
         ASSERT_EQ(window.size(), QSize(800, 600));
         const QImage shot = t.display.screenshot().convertToFormat(QImage::Format_RGB32);
         ASSERT_FALSE(shot.isNull());
         const QPoint origin = window.topLeft();

         // An opaque spot of the skin that no control covers shows the skin as it is.
         const QPoint inner(140, 440);
         ASSERT_EQ(qAlpha(skin.pixel(inner)), 255);
         EXPECT_LE(channelDistance(shot.pixel(origin + inner), skin.pixel(inner)), 3);

         // The soft edge: the skin over whatever lies under the window, by the skin's alpha.
         const QRgb under = shot.pixel(origin.x() - 10, origin.y() + 300);
         int checked = 0;
         for (int x = 0; x < 400 && checked < 5; ++x) {
             const QRgb s = skin.pixel(x, 300);
             const int a = qAlpha(s);
             if (a < 30 || a > 225)
                 continue;
             auto blend = [&](int c, int u) { return (c * a + 127) / 255 + u * (255 - a) / 255; };
             const QRgb expected =
                 qRgb(blend(qRed(s), qRed(under)), blend(qGreen(s), qGreen(under)), blend(qBlue(s), qBlue(under)));
             EXPECT_LE(channelDistance(shot.pixel(origin + QPoint(x, 300)), expected), 4)
                 << "x " << x << " alpha " << a;
             ++checked;
         }
         EXPECT_GT(checked, 0) << "the skin has no soft edge on row 300";

         // A press on a bar drags the window; so does a press on the backdrop.
         const std::pair<QPoint, QPoint> drags[] = {{{300, 345}, {60, 40}}, {inner, {-50, -30}}};
         for (const auto& [from, by] : drags) {
             t.display.drag(r.window(), from, from + by);
             const QPoint moved = t.display.geometry(r.window()).topLeft();
             EXPECT_EQ(moved, window.topLeft() + by) << "from " << from.x() << "," << from.y();
             window.moveTopLeft(moved);
         }

         // A press on a fully transparent pixel of the close button reaches the backdrop: it
         // does not click, and it drags.
         const ui::ControlSpec& close = ui::layoutControl("CloseBtn");
         const QImage closeUp = resourceImage("LAYOUT_CLOSEBTN_UP");
         std::optional<QPoint> clear;
         for (int y = 0; y < closeUp.height() && !clear; ++y)
             for (int x = 0; x < closeUp.width() && !clear; ++x)
                 if (qAlpha(closeUp.pixel(x, y)) == 0 && qAlpha(skin.pixel(close.left + x, close.top + y)) == 255)
                     clear = QPoint(close.left + x, close.top + y);
         ASSERT_TRUE(clear.has_value()) << "the close button has no clear pixel over the opaque skin";
         r.click(*clear);
         std::this_thread::sleep_for(300ms);
         EXPECT_TRUE(r.process().running()) << "the clear pixel clicked the close button";
         t.display.drag(r.window(), *clear, *clear + QPoint(20, 25));
         EXPECT_EQ(t.display.geometry(r.window()).topLeft(), window.topLeft() + QPoint(20, 25));
         EXPECT_TRUE(r.process().running());
     }},
    {"WritesItsDesktopShortcutAtEveryStart",
     Program::Shipped,
     Server::Kitforge,
     [](WindowEndToEnd& t, LauncherRun& r) {
         const fs::path entry = r.home() / "Desktop" / "Vantorel Online.desktop";
         for (int start = 0; start < 2; ++start) {
             if (start > 0) {
                 fs::remove(entry); // a deleted shortcut comes back
                 ASSERT_TRUE(r.start(t.display)) << r.log();
             }
             ASSERT_TRUE(fs::exists(entry)) << "start " << start;
             const std::string text = readFile(entry);
             EXPECT_NE(text.find("Exec=\"" + (r.folder() / "vantorel").string() + "\""), std::string::npos) << text;
             EXPECT_NE(text.find("Comment=Play Vantorel"), std::string::npos) << text;
             r.click(kClose);
             EXPECT_EQ(r.process().waitFor(10s), 0) << r.log();
         }
     },
     {"--shortcut", "Vantorel Online", "--make-shortcut"}},
    {"WithoutSettingsItSaysSoAndEndsWithOne", Program::Shipped, Server::None,
     [](WindowEndToEnd& t, LauncherRun& r) {
         // "No settings. Please use Kitforge.exe" under "Error", then the error display with
         // "No resource!"; each is answered with Return.
         for (const char* title : {"Error", "Vantorel"}) {
             const auto box = t.display.waitForTitle(r.process(), title);
             ASSERT_TRUE(box.has_value()) << title << "\n" << r.log();
             EXPECT_NE(t.display.geometry(*box).size(), QSize(800, 600)) << "the window opened without settings";
             t.display.key(*box, "Return");
         }
         EXPECT_EQ(r.process().waitFor(10s), 1) << r.log();
     }},
    // A failed download phase is a failed run like any other: after its box (titled with
    // what happened) the window stays, with Full check offering Try again.
    {"FailedDownloadPhaseKeepsTheWindowAfterItsMessage", Program::Probed, Server::Damaged,
     [](WindowEndToEnd& t, LauncherRun& r) {
         ASSERT_TRUE(LauncherRun::waitUntil([&] { return !r.boxes().empty(); }, 30s)) << r.log();
         const std::string line = r.boxes().back();
         const std::string title = line.substr(0, line.find(" | "));
         EXPECT_TRUE(title.ends_with(" arrived damaged.")) << line;
         const auto box = t.display.waitForTitle(r.process(), title, 30);
         ASSERT_TRUE(box.has_value()) << r.log();
         t.display.key(*box, "Escape");
         ASSERT_TRUE(LauncherRun::waitUntil([&] { return r.buttonChanges() >= 2; }, 10s)) << r.log();
         std::this_thread::sleep_for(1s);
         EXPECT_TRUE(r.process().running()) << r.log();
         EXPECT_EQ(r.statuses().back(), "Could not update files");
         EXPECT_FALSE(fs::exists(r.folder() / "data.dat"));
         r.click(kClose);
         EXPECT_EQ(r.process().waitFor(10s), 0) << r.log();
     }},
    // Branded with a release key, the launcher refuses the unsigned list of the release: the
    // box under "Unable to download...", then message 3 with both buttons enabled, and
    // nothing installed.
    {"KeyedLauncherRefusesAnUnsignedListAndStaysUsable",
     Program::Probed,
     Server::Kitforge,
     [](WindowEndToEnd& t, LauncherRun& r) {
         const auto box = t.display.waitForTitle(r.process(), "Unable to download...", 30);
         ASSERT_TRUE(box.has_value()) << r.log();
         t.display.key(*box, "Escape");
         // Full check on; Start off, with no game client installed.
         ASSERT_TRUE(LauncherRun::waitUntil([&] { return r.buttonChanges() >= 2; }, 60s)) << r.log();
         EXPECT_FALSE(r.buttonsEnabled());
         EXPECT_EQ(r.statuses().back(), "Could not update files") << joined(r.statuses());
         EXPECT_FALSE(fs::exists(r.folder() / t.relative));
         EXPECT_FALSE(fs::exists(r.folder() / "data.dat"));
         r.click(kClose);
         EXPECT_EQ(r.process().waitFor(10s), 0) << r.log();
     },
     {"--release-key", "kMVJseOO9CfrlLuOay92jyT12zHm5aAKykVjeyhh8As="}},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, WindowEndToEnd, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& row) { return row.param.name; });

} // namespace
