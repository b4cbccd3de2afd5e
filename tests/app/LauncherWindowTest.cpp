// The launcher as a player meets it: the real program on an X server with a compositing
// manager, branded for a release served on 127.0.0.1, pressed and dragged with xdotool and
// looked at through screenshots.
#include "../engine/ReleaseBuilder.h"
#include "controls/TPngPack.h"
#include "engine/LocalState.h"
#include "platform/ResourceStore.h"
#include "tests/app/XvfbSession.h"
#include "tests/support/Files.h"
#include "tests/support/ReleaseServer.h"
#include "tests/support/SampleGame.h"
#include "tests/support/TempDir.h"
#include "tools/kitforge/serve/FileServer.h"
#include "tools/kitforge/settings/LauncherSettings.h"
#include "ui/LayoutTable.h"

#include <gtest/gtest.h>

#include <QImage>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <span>
#include <thread>

namespace vantorel::resources {
std::span<const platform::EmbeddedResource> windowResources();
}

using namespace vantorel;
using namespace vantorel::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The relative output path makes the file show twice where the client was started: by the folder
// it appears in and by the path it holds.
constexpr char kClient[] = "#!/bin/sh\npwd > started.txt\n";

// Only "SKIN" is unpacked through TPngPack; other names are loaded from their raw bytes. A name
// that is not found gives a null image, so callers check a size or a pixel before relying on it.
// ARGB32 keeps the alpha that the tests read.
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

// The largest difference in one colour channel, alpha ignored: (10, 20, 30) against (12, 15, 30)
// gives 5.
int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// A port on 127.0.0.1 that takes connections and never answers them.
class SilentPort {
public:
    // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname
    // tells which. Nothing calls accept: the kernel completes the connection from the listen
    // queue, so a client connects and then waits for an answer.
    SilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentPort() { ::close(fd_); }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// One X server serves the whole suite, while each test gets fresh folders and its own copy of the
// program. A test calls brand() first, then launch() or start(), and only after launch() are
// `window` and `origin` set for at().
class LauncherWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { x_ = XvfbSession::start(why_); }
    static void TearDownTestSuite() { x_.reset(); }

    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so the tests may use x_ without
        // checking it.
        if (!x_)
            GTEST_SKIP() << why_;
        release.timestamp(7.0)
            .add({"client.sh", kClient})
            .add({"data\\maps\\one.dat", sampleContent(120000, 7)})
            .add({"data\\two.dat", sampleContent(3000, 8)})
            .write();
        // Stands in for the browser opener: each call appends its arguments as one line to
        // opened.txt.
        writeFile(stubs / "xdg-open", "#!/bin/sh\necho \"$@\" >> '" + (stubs / "opened.txt").string() + "'\n");
        fs::permissions(stubs / "xdg-open", fs::perms::owner_all);
        // The copy is what gets branded, so the built program stays as it is, and the folder of
        // the copy becomes the installation.
        fs::copy_file(VANTOREL_EXE, exe);
    }

    // An empty shortcut name also turns the shortcut flag off. The settings go into the executable
    // itself, so this comes before the program is started.
    void brand(const std::string& baseUrl, const std::string& shortcut = {}) {
        kitforge::writeSettings(exe, {"", baseUrl, shortcut, !shortcut.empty(), false, "client.sh"});
    }
    // Starts the launcher from a folder that is not its own.
    void start() {
        // The stubs come first so that their xdg-open is found before the system's; the rest of
        // PATH stays for the shell and other tools.
        const std::string path = stubs.path().string() + ":" + std::getenv("PATH");
        launcher = std::make_unique<Process>(
            std::vector<std::string>{exe.string()},
            std::map<std::string, std::string>{
                {"DISPLAY", x_->display()}, {"QT_QPA_PLATFORM", "xcb"}, {"PATH", path}, {"HOME", home.path()}},
            elsewhere.path());
    }
    // Starts it and waits for its window.
    void launch() {
        start();
        const auto id = x_->waitForWindow("Vantorel", 20s);
        // ASSERT_TRUE leaves by a plain return, which needs a void function; the results are
        // therefore handed over in fields.
        ASSERT_TRUE(id.has_value()) << "no window";
        window = *id;
        origin = x_->geometry(window).topLeft();
    }
    // Takes the appearance of data.dat as the sign of a finished run. If the file is already there
    // from an earlier start, this returns after the closing pause alone.
    void waitForTheRunToEnd() {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (!fs::exists(install / "data.dat") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(fs::exists(install / "data.dat")) << "the run did not end";
        std::this_thread::sleep_for(500ms); // the closing steps, then a frame
    }
    // Turns a point inside the window into a screen point, which is what screenshots and the
    // pointer use.
    QPoint at(int x, int y) const { return origin + QPoint(x, y); }
    void save(const QImage& shot, const std::string& name) const {
        fs::create_directories(SHOTS_DIR);
        shot.save(QString::fromStdString((fs::path(SHOTS_DIR) / name).string()));
    }

    static inline std::unique_ptr<XvfbSession> x_;
    static inline std::string why_;
    TempDir install{"vantorel-x-install"};
    TempDir elsewhere{"vantorel-x-elsewhere"};
    TempDir home{"vantorel-x-home"};
    TempDir stubs{"vantorel-x-stubs"};
    TempDir releaseDir{"vantorel-x-release"};
    ReleaseBuilder release{releaseDir.path()};
    fs::path exe = install / "vantorel";
    // Declared after the folders, so it is destroyed before them: the program is stopped before
    // the folders it works in go.
    std::unique_ptr<Process> launcher;
    std::string window;
    QPoint origin;
};

} // namespace

TEST_F(LauncherWindow, SkinBlendsWithTheDesktopAndTheWindowDragsByItsBarsAndBackdrop) {
    auto server = serveRelease(releaseDir.path());
    brand(server.baseUrl());
    launch();
    waitForTheRunToEnd();
    // The installation is the launcher's folder, though it was started elsewhere.
    EXPECT_EQ(readFile(install / "data" / "two.dat"), sampleContent(3000, 8));
    // 7.0 is the timestamp the release was given in SetUp.
    EXPECT_EQ(engine::readDataDat(install / "data.dat"), 7.0);
    EXPECT_FALSE(fs::exists(elsewhere / "data.dat"));

    const QImage skin = resourceImage("SKIN");
    // The fixed pixel positions below rely on this size.
    ASSERT_EQ(skin.size(), QSize(800, 600));
    QImage shot = x_->screenshot();
    save(shot, "launcher.png");
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(x_->geometry(window).size(), QSize(800, 600));

    // An opaque spot of the skin that no control covers shows the skin as it is.
    const QPoint inner(140, 440);
    // With a lower alpha the desktop would show through and the plain comparison with the skin
    // would not hold.
    ASSERT_EQ(qAlpha(skin.pixel(inner)), 255);
    EXPECT_LE(channelDistance(shot.pixel(at(inner.x(), inner.y())), skin.pixel(inner)), 3);

    // The soft edge: the skin over whatever lies under the window, by the skin's alpha.
    const QRgb under = shot.pixel(origin.x() - 10, origin.y() + 300);
    int checked = 0;
    // Looks through the left half of row 300 for up to five half-transparent pixels. Alphas below
    // 30 or above 225 are passed over, since there the result is nearly pure desktop or pure skin
    // and says little about the blending.
    for (int xx = 0; xx < 400 && checked < 5; ++xx) {
        const QRgb s = skin.pixel(xx, 300);
        const int a = qAlpha(s);
        if (a < 30 || a > 225)
            continue;
        // Skin value 200 with alpha 128 over desktop value 100 gives 25727 / 255 = 100 plus 12700
        // / 255 = 49, so 149. The tolerance of 4 absorbs such rounding.
        auto blend = [&](int c, int u) { return (c * a + 127) / 255 + u * (255 - a) / 255; };
        const QRgb expected =
            qRgb(blend(qRed(s), qRed(under)), blend(qGreen(s), qGreen(under)), blend(qBlue(s), qBlue(under)));
        EXPECT_LE(channelDistance(shot.pixel(at(xx, 300)), expected), 4) << "x " << xx << " alpha " << a;
        ++checked;
    }
    // Without this the loop could find no pixel to compare and the test would still pass.
    EXPECT_GT(checked, 0) << "the skin has no soft edge on row 300";

    // A press on a bar drags the window; so does a press on the backdrop.
    x_->drag(at(300, 345), at(360, 385));
    QPoint moved = x_->geometry(window).topLeft();
    EXPECT_EQ(moved, origin + QPoint(60, 40));
    // at() adds `origin`, so it has to follow the window; otherwise the next press would land 60
    // pixels left of and 40 above the intended spot.
    origin = moved;
    x_->drag(at(inner.x(), inner.y()), at(inner.x() - 50, inner.y() - 30));
    moved = x_->geometry(window).topLeft();
    EXPECT_EQ(moved, origin + QPoint(-50, -30));
    origin = moved;

    // A press on a fully transparent pixel of the close button reaches the backdrop: it
    // does not click, and it drags.
    const ui::ControlSpec& close = ui::layoutControl("CloseBtn");
    const QImage closeUp = resourceImage("LAYOUT_CLOSEBTN_UP");
    std::optional<QPoint> clear;
    // Both loops stop at the first hit. The pixel must be clear in the button and opaque in the
    // skin beneath it, so that the press has a solid backdrop to land on.
    for (int yy = 0; yy < closeUp.height() && !clear; ++yy)
        for (int xx = 0; xx < closeUp.width() && !clear; ++xx)
            if (qAlpha(closeUp.pixel(xx, yy)) == 0 && qAlpha(skin.pixel(close.left + xx, close.top + yy)) == 255)
                clear = QPoint(close.left + xx, close.top + yy);
    ASSERT_TRUE(clear.has_value()) << "the close button has no clear pixel over the opaque skin";
    x_->click(at(clear->x(), clear->y()));
    // Gives a wrongly accepted click time to end the program before it is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(launcher->running()) << "the clear pixel clicked the close button";
    x_->drag(at(clear->x(), clear->y()), at(clear->x() + 20, clear->y() + 25));
    EXPECT_EQ(x_->geometry(window).topLeft(), origin + QPoint(20, 25));
    EXPECT_TRUE(launcher->running());
    save(x_->screenshot(), "launcher-moved.png");
}

TEST_F(LauncherWindow, StartRunsTheGameClientInTheInstallationAndEndsWithZero) {
    auto server = serveRelease(releaseDir.path());
    brand(server.baseUrl());
    launch();
    waitForTheRunToEnd();
    const ui::ControlSpec& start = ui::layoutControl("StartBtn");
    x_->click(at(start.left + start.width / 2, start.top + start.height / 2));
    EXPECT_EQ(launcher->wait(10s), std::optional<int>(0));
    // The client runs on its own after the launcher has ended and may write its file later, hence
    // the second wait.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(install / "started.txt") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(install / "started.txt"));
    // The path is made canonical because the temporary folder may be reached through a link; the
    // newline comes from pwd.
    EXPECT_EQ(readFile(install / "started.txt"), fs::canonical(install.path()).string() + "\n");
}

TEST_F(LauncherWindow, CloseDuringARunEndsWithZero) {
    SilentPort silent;
    brand(silent.baseUrl());
    launch();
    // Lets the run reach the point where it waits for the silent server, so that the close falls
    // in the middle of it.
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(launcher->running());
    const ui::ControlSpec& close = ui::layoutControl("CloseBtn");
    x_->click(at(close.left + close.width / 2, close.top + close.height / 2));
    EXPECT_EQ(launcher->wait(10s), std::optional<int>(0));
}

TEST_F(LauncherWindow, LinkButtonsOpenTheirAddressesInTheBrowser) {
    auto server = serveRelease(releaseDir.path());
    brand(server.baseUrl());
    launch();
    for (const char* name : {"WebsiteBtn", "CpBtn"}) {
        const ui::ControlSpec& b = ui::layoutControl(name);
        x_->click(at(b.left + b.width / 2, b.top + b.height / 2));
    }
    const fs::path opened = stubs / "opened.txt";
    // One line per call of the stub, in the order of the clicks.
    const std::string expected = std::string(WEBSITE_URL) + "\n" + WEBSITE_URL + "donates/\n";
    const auto end = std::chrono::steady_clock::now() + 10s;
    // Waits for the full text, not just for the file, because the first click creates the file
    // before the second line is added. On a timeout the comparison below shows what did arrive.
    while (std::chrono::steady_clock::now() < end && (!fs::exists(opened) || readFile(opened) != expected))
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(opened));
    EXPECT_EQ(readFile(opened), expected);
    EXPECT_TRUE(launcher->running());
}

TEST_F(LauncherWindow, WritesItsDesktopShortcutAtEveryStart) {
    auto server = serveRelease(releaseDir.path());
    brand(server.baseUrl(), "Vantorel Online");
    fs::create_directories(home / "Desktop");
    const fs::path entry = home / "Desktop" / "Vantorel Online.desktop";
    for (int start = 0; start < 2; ++start) {
        // On the first pass there is nothing to remove, which is no error.
        fs::remove(entry); // a deleted shortcut comes back
        launch();
        // Checked without waiting: the shortcut has to be there by the time the window is visible.
        ASSERT_TRUE(fs::exists(entry)) << "start " << start;
        const std::string text = readFile(entry);
        EXPECT_NE(text.find("Exec=\"" + exe.string() + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("Comment=Play Vantorel"), std::string::npos) << text;
        waitForTheRunToEnd();
        const ui::ControlSpec& close = ui::layoutControl("CloseBtn");
        x_->click(at(close.left + close.width / 2, close.top + close.height / 2));
        EXPECT_EQ(launcher->wait(10s), std::optional<int>(0));
    }
}

TEST_F(LauncherWindow, WithoutSettingsItSaysSoAndEndsWithOne) {
    // Nothing was branded here, and start() is used because launch() would wait for the main
    // window.
    start();
    // "No settings. Please use Kitforge.exe" under "Error", then the error display with
    // "No resource!"; each is answered with Return.
    for (const char* title : {"Error", "Vantorel"}) {
        const auto box = x_->waitForWindow(title, 20s);
        ASSERT_TRUE(box.has_value()) << title;
        // The main window bears the title "Vantorel" too, so its size of 800 by 600 is what tells
        // it from a message box.
        EXPECT_NE(x_->geometry(*box).size(), QSize(800, 600)) << "the window opened without settings";
        x_->command("xdotool windowfocus --sync " + *box + " key Return");
    }
    EXPECT_EQ(launcher->wait(10s), std::optional<int>(1));
}

TEST_F(LauncherWindow, FailedDownloadPhaseEndsTheProgramWithZeroAfterItsMessage) {
    // The server names the file with forward slashes and .bz2, though the release was given it as
    // data\two.dat.
    auto server = serveRelease(releaseDir.path(), {{"data/two.dat.bz2", kitforge::FaultKind::Error, {}, {}}});
    brand(server.baseUrl());
    launch();
    const auto box = x_->waitForWindow("Unable to download...", 30s);
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(launcher->running());
    x_->command("xdotool windowfocus --sync " + *box + " key Return");
    EXPECT_EQ(launcher->wait(10s), std::optional<int>(0));
    // A failed run must not leave the file that marks a finished one.
    EXPECT_FALSE(fs::exists(install / "data.dat"));
}
