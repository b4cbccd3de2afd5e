// The window for players who use the keyboard, a screen reader or a dock, and what it shows
// of a server's file names: the real program on a virtual X display, driven with xdotool and
// read through at-spi, updating from `kitforge serve` (or a server that stalls) on 127.0.0.1.
#include "tests/e2e/LauncherRun.h"
#include "tests/e2e/ServedRelease.h"
#include "tests/e2e/VirtualDisplay.h"
#include "tests/support/Files.h"
#include "tests/support/SampleGame.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

using namespace vantorel::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Rectangles of the layout, in window coordinates.
constexpr QRect kWebsite{320, 216, 54, 64};
constexpr QRect kCommunity{407, 216, 66, 64};
// The area whose average colour startLooksEnabled measures, 161 x 30 = 4830 pixels.
constexpr QRect kStartPlate{360, 411, 161, 30};
// Rows 300 to 333, so the last row of this area is the one just above kFileBarTop.
constexpr QRect kStatusRow{150, 300, 520, 34}; // around the status line, down to the file bar
constexpr int kFileBarTop = 334;
constexpr int kTotalBarBottom = 382; // the first row below it
// In an image of kStatusRow this edge is column 166 - 150 = 16.
constexpr int kBarsLeft = 166;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so a later search or comparison fails the test instead of throwing.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Puts each entry on a line of its own for failure messages; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::ostringstream s;
    for (const auto& l : lines)
        s << "\n  " << l;
    return s.str();
}

// Runs xdotool against the test's display and returns its exit status. The key presses sent this
// way name no window, so they go to whichever window has the focus; the tests call windowfocus
// --sync first for that reason.
int xdotool(const VirtualDisplay& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    int status = -1;
    runCommand(args, &status, {{"DISPLAY", display.name()}});
    return status;
}

// The part of the screen that shows `area` of the window.
QImage windowArea(const VirtualDisplay& display, const std::string& window, QRect area) {
    // The screenshot covers the whole screen, so the area is shifted by the window's present
    // position before it is cut out. A window at (100, 50) puts kStartPlate at (460, 461).
    return display.screenshot().copy(area.translated(display.geometry(window).topLeft()));
}

// The bright, pale gold of the focus ring.
int ringPixels(const QImage& image) {
    // Counts the pixels inside a colour range. The upper bound on blue keeps white out (blue 255),
    // the lower one keeps deep gold such as (255, 215, 0) out. A null image counts 0.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            n += c.red() > 235 && c.green() > 210 && c.blue() > 140 && c.blue() < 215;
        }
    return n;
}

// Judges the button by its look, so it also works with the program that reports nothing. It
// averages the HSL saturation of the plate: grey pixels add 0, coloured ones up to 1. With half
// the pixels at 0.8 and half at 0 the average is 0.4, which counts as enabled.
bool startLooksEnabled(const VirtualDisplay& display, const std::string& window) {
    const QImage plate = windowArea(display, window, kStartPlate);
    double sum = 0;
    for (int y = 0; y < plate.height(); ++y)
        for (int x = 0; x < plate.width(); ++x)
            sum += QColor(plate.pixel(x, y)).hslSaturationF();
    // The null test comes first, so an empty picture answers false before the division by its zero
    // area.
    return !plate.isNull() && sum / (plate.width() * plate.height()) > 0.35;
}

// Asks the window to close as a window manager does: WM_DELETE_WINDOW in WM_PROTOCOLS.
bool sendDeleteWindow(const VirtualDisplay& display, const std::string& window) {
    // xcb_connect returns a connection object even when it fails, so failure shows only in
    // xcb_connection_has_error, and the object must be released in that case too.
    xcb_connection_t* connection = xcb_connect(display.name().c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    // Looks up an atom by name, creating it if the server has none (the 0 argument). The reply is
    // allocated by xcb and belongs to the caller, hence the free; without a reply the result is
    // XCB_ATOM_NONE.
    const auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    };
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    // The window id travels through these tests as decimal text, as xdotool prints it; std::stoul
    // throws if the text is no number.
    message.window = static_cast<xcb_window_t>(std::stoul(window));
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client has selected.
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // A round trip before the connection goes: the server has then handled the event. Closed
    // at once, a busy server may drop what it had not read yet.
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), &error));
    // True means that the server has worked through the requests of this connection. It does not
    // say that the program has acted on the message, so the caller still watches the process.
    const bool sent = error == nullptr && !xcb_connection_has_error(connection);
    std::free(error);
    xcb_disconnect(connection);
    return sent;
}

// Gives each test its own folder, display and sample game. A test picks its server through
// launchServed or launchStalled, then waits for the matching state with waitUntilReady or
// waitUntilDownloading before it sends input.
class WindowAccess : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display.started())
            GTEST_SKIP() << "Xvfb cannot start here";
        // The game folder is already there: the initializer of `files` fills it while the fixture
        // is constructed, before SetUp runs.
        fs::copy_file(fs::path(VANTOREL_SOURCE_DIR) / "scripts" / "sample-client.sh", dir / "game" / "game.sh");
    }

    // A fresh installation updating from kitforge serve.
    LauncherRun& launchServed(Program program) {
        release = std::make_unique<ServedRelease>(dir / "game", dir / "release");
        run = std::make_unique<LauncherRun>(dir.path(), program, release->baseUrl(), "game.sh");
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function must return the run.
        EXPECT_TRUE(run->start(display)) << run->log();
        return *run;
    }

    // A fresh installation whose list arrives and whose files start and never go on.
    LauncherRun& launchStalled() {
        // The list served below is a real one, made from the sample game, so the launcher gets
        // past it and goes on to fetch files.
        publishRelease(dir / "game", dir / "release");
        auto hold = ScriptedReply::ok("");
        // The header promises 1000000 bytes, of which only the four of "BZh9", the start of a
        // bzip2 stream, are sent. The download has thus begun but can never complete.
        hold.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nBZh9";
        hold.sendAtOnce = hold.bytes.size();
        hold.stall = true;
        stalling = std::make_unique<ScriptedServer>(std::map<std::string, ScriptedReply>{
            {"/files.xml", ScriptedReply::ok(readFile(dir / "release" / "files.xml"))}, {"/download.php", hold}});
        // The probed copy is needed here, since waitUntilDownloading reads the status line that
        // the probe reports.
        run = std::make_unique<LauncherRun>(dir.path(), Program::Probed, stalling->baseUrl(), "game.sh");
        EXPECT_TRUE(run->start(display)) << run->log();
        return *run;
    }

    // Relies on the written data.dat and the look of Start, not on the probe, so it suits the
    // shipped program. Its ASSERT leaves only this helper; the calling test carries on after a
    // failure.
    void waitUntilReady(LauncherRun& r) {
        ASSERT_TRUE(LauncherRun::waitUntil(
            [&] { return fs::exists(r.folder() / "data.dat") && startLooksEnabled(display, r.window()); }, 60s))
            << r.log();
        std::this_thread::sleep_for(300ms); // the closing steps
    }

    void waitUntilDownloading(LauncherRun& r) {
        ASSERT_TRUE(LauncherRun::waitUntil(
            [&] {
                // The first status of a run, "Downloading updates list", has the same prefix but
                // concerns the list, not a file, so it is ruled out by name. The empty test must
                // stay in front of back().
                const auto s = r.statuses();
                return !s.empty() && s.back().rfind("Downloading ", 0) == 0 && s.back() != "Downloading updates list";
            },
            30s))
            << joined(r.statuses()) << r.log();
        std::this_thread::sleep_for(300ms); // a frame or two
    }

public:
    // The order of these members matters: they are destroyed from the last to the first, so the
    // launcher goes before the servers and the display it uses, and the folder goes after them
    // all.
    TempDir dir{"vantorel-access"};
    VirtualDisplay display{dir.path()};
    std::unique_ptr<ServedRelease> release;
    std::unique_ptr<ScriptedServer> stalling;
    std::unique_ptr<LauncherRun> run;
    const std::vector<std::string> files = writeSampleGame(dir / "game", {{1000, 20000, 150000}, 3});
};

TEST_F(WindowAccess, TabRingsTheButtonsAndSpaceOrEnterPressesTheRingedOne) {
    LauncherRun& r = launchServed(Program::Shipped);
    waitUntilReady(r);
    ASSERT_EQ(xdotool(display, {"windowfocus", "--sync", r.window()}), 0);
    std::this_thread::sleep_for(200ms);
    // The artwork may hold pixels of the ring's colour itself, so the ring is judged by the
    // increase over this count taken before any Tab.
    const int unringed = ringPixels(windowArea(display, r.window(), kWebsite));

    // Activating the window rings nothing; the first Tab rings the first link.
    xdotool(display, {"key", "Tab"});
    std::this_thread::sleep_for(300ms);
    EXPECT_GT(ringPixels(windowArea(display, r.window(), kWebsite)), unringed + 60);
    xdotool(display, {"key", "Tab"});
    std::this_thread::sleep_for(300ms);
    // The ring must have left the first link; five pixels of difference are tolerated.
    EXPECT_LE(ringPixels(windowArea(display, r.window(), kWebsite)), unringed + 5);
    EXPECT_GT(ringPixels(windowArea(display, r.window(), kCommunity)), 60);

    xdotool(display, {"key", "space"});
    // Waiting for the first address before the next keys keeps the order of the list checked below
    // certain.
    EXPECT_TRUE(LauncherRun::waitUntil([&] { return r.opened().size() == 1; }, 10s)) << r.log();
    xdotool(display, {"key", "shift+Tab"});
    xdotool(display, {"key", "Return"});
    EXPECT_TRUE(LauncherRun::waitUntil([&] { return r.opened().size() == 2; }, 10s)) << r.log();
    // Space pressed the second link, where two Tabs had led; shift+Tab went back one, so Return
    // pressed the first.
    EXPECT_EQ(r.opened(), (std::vector<std::string>{FACEBOOK_URL, WEBSITE_URL}));
    EXPECT_TRUE(r.process().running());
}

TEST_F(WindowAccess, EnterWithNothingRingedPressesStart) {
    LauncherRun& r = launchServed(Program::Shipped);
    waitUntilReady(r);
    ASSERT_EQ(xdotool(display, {"windowfocus", "--sync", r.window()}), 0);
    xdotool(display, {"key", "Return"});
    EXPECT_EQ(r.process().waitFor(20s), 0) << r.log();
    // The game client is a process of its own and may write its file only after the launcher has
    // ended, hence the wait.
    EXPECT_TRUE(LauncherRun::waitUntil([&] { return fs::exists(r.folder() / "game-started.txt"); }, 10s));
}

TEST_F(WindowAccess, AltF4AndTheWindowManagersCloseEndTheProgramDuringARun) {
    // Both ways of closing share one test, so each pass has to leave the folder as the next launch
    // expects it.
    for (const bool altF4 : {false, true}) {
        SCOPED_TRACE(altF4 ? "Alt+F4" : "WM_DELETE_WINDOW");
        LauncherRun& r = launchStalled();
        waitUntilDownloading(r);
        if (altF4) {
            ASSERT_EQ(xdotool(display, {"windowfocus", "--sync", r.window()}), 0);
            xdotool(display, {"key", "alt+F4"});
        } else {
            // Ask again, as a player clicks again when nothing happens, at most three times.
            for (int asked = 0; asked < 3 && r.process().running(); ++asked) {
                ASSERT_TRUE(sendDeleteWindow(display, r.window()));
                // The result is ignored: the loop condition decides whether to ask again, and the
                // check below reads the exit code. Three rounds wait six seconds at most.
                r.process().waitFor(2s);
            }
        }
        EXPECT_EQ(r.process().waitFor(10s), 0)
            << r.log()
            << runCommand({"xprop", "-id", r.window(), "WM_CLASS", "WM_PROTOCOLS", "_NET_WM_PID"}, nullptr,
                          {{"DISPLAY", display.name()}})
            << runCommand({"xdotool", "search", "--pid", std::to_string(r.process().pid())}, nullptr,
                          {{"DISPLAY", display.name()}});
        // The launcher goes before its server, and both before their folders are removed. The
        // sample game stays, so the next pass publishes and installs it afresh.
        run.reset();
        stalling.reset();
        for (const char* left : {"install", "release", "probe.log", "launcher.log"})
            fs::remove_all(dir / left);
    }
}

// A file name from the server is text, never markup: the status line keeps its size and
// colour, stays on its row clear of the bars and starts at the bars' left edge.
TEST_F(WindowAccess, MarkupInAFileNameChangesNeitherTheSizeNorTheColourOfTheStatusLine) {
    // Replaces the fixture's sample game with a single data file whose name is markup. This also
    // deletes game.sh, which is therefore copied again below.
    fs::remove_all(dir / "game");
    fs::create_directories(dir / "game");
    std::ofstream(dir / "game" / "<font size=7 color=red>EVENT.dat") << sampleContent(3000, 5);
    fs::copy_file(fs::path(VANTOREL_SOURCE_DIR) / "scripts" / "sample-client.sh", dir / "game" / "game.sh");
    LauncherRun& r = launchStalled();
    waitUntilDownloading(r);
    // The probe's text shows that the name arrives unchanged; only the pixels examined below show
    // how it is drawn.
    EXPECT_EQ(r.statuses().back(), "Downloading <font size=7 color=red>EVENT.dat");

    const QImage row = windowArea(display, r.window(), kStatusRow);
    ASSERT_FALSE(row.isNull());
    // The extremes start inside out, so the first ink pixel sets all of them and a bottom still at
    // -1 means that no ink was found.
    int top = row.height(), bottom = -1, left = row.width(), reddish = 0;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x) {
            const QColor c(row.pixel(x, y));
            // Red must exceed both other channels by more than 50: (200, 40, 40) counts, the light
            // grey (200, 200, 200) does not.
            if (c.red() > std::max(c.green(), c.blue()) + 50)
                ++reddish;
            // Ink: the light grey text over the dark panel.
            if (c.lightness() > 120 && c.hslSaturation() < 60 && kStatusRow.top() + y < kFileBarTop) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
            }
        }
    ASSERT_GE(bottom, 0) << "no text on the status row";
    EXPECT_EQ(reddish, 0);
    EXPECT_LE(bottom - top + 1, 15) << "the text is taller than 13-pixel type";
    // The lowest ink may lie on row 330, which leaves rows 331, 332 and 333 free above the bar at
    // 334.
    EXPECT_LE(kStatusRow.top() + bottom, kFileBarTop - 4) << "less than 3 pixels above the file bar";
    // Converts the column back to window coordinates: ink first found in column 16 lies at 150 +
    // 16 = 166. Two pixels either way are allowed.
    EXPECT_NEAR(kStatusRow.left() + left, kBarsLeft, 2);

    // The size line under the total bar keeps 3 pixels too.
    const QImage sizeRow = windowArea(display, r.window(), QRect(kBarsLeft, kTotalBarBottom, 495, 20));
    // Holds the first row with bright pixels. The break leaves only the inner loop; the outer one
    // stops because sizeTop is no longer negative.
    int sizeTop = -1;
    for (int y = 0; y < sizeRow.height() && sizeTop < 0; ++y)
        for (int x = 0; x < sizeRow.width(); ++x)
            if (QColor(sizeRow.pixel(x, y)).lightness() > 120) {
                sizeTop = y;
                break;
            }
    ASSERT_GE(sizeTop, 0) << "no size line";
    // Row 0 of this image is window row 382, so the first ink may lie on row 385 at the earliest.
    EXPECT_GE(sizeTop, 3);
}

// ---------------------------------------------------------------------------------------
// A screen reader's view of the window (at-spi) and the dock's entry, from one run of the
// launcher under its own session bus.

struct AccessReport {
    // The JSON objects that the reader script printed, one per output line, in order.
    std::vector<QJsonObject> lines;
    // Everything the script printed, JSON or not; it explains failures and tells a skipped suite
    // from a failed run.
    std::string output;
    fs::path install;
    fs::path applications;

    // Returns the value from the first line that has the key. Without one the result is Undefined,
    // which converts to an empty array, false or the given default, so a missing report fails the
    // checks that need it.
    QJsonValue item(const char* key) const {
        for (const QJsonObject& o : lines)
            if (o.contains(key))
                return o.value(key);
        return QJsonValue(QJsonValue::Undefined);
    }
};

// One slow run serves all the tests of this suite: SetUpTestSuite performs it once and stores the
// report, and the tests only read from it, so they do not depend on their order.
class ScreenReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created before the early return below, because SetUp reads the report even when the run
        // could not take place.
        report_ = new AccessReport;
        dir_ = new TempDir("vantorel-atspi");
        const fs::path root = dir_->path();
        display_ = new VirtualDisplay(root);
        // On this return the report keeps no lines and no output, which is how SetUp recognises
        // that the tests must be skipped.
        if (!display_->started() || std::system("command -v dbus-run-session >/dev/null") != 0 ||
            std::system("/usr/bin/python3 -c 'import pyatspi, dbus' 2>/dev/null") != 0)
            return;
        writeSampleGame(root / "game", {{1000, 20000, 300000}, 9});
        fs::copy_file(fs::path(VANTOREL_SOURCE_DIR) / "scripts" / "sample-client.sh", root / "game" / "game.sh");
        release_ = new ServedRelease(root / "game", root / "release");
        // Used here only to lay out the installation. It is not started, since the script, inside
        // its own session bus, is given the program's path instead.
        LauncherRun install(root, Program::Shipped, release_->baseUrl(), "game.sh");
        const std::string home = (root / "home").string();
        report_->install = install.folder();
        report_->applications = root / "home" / ".local" / "share" / "applications";
        // The player's bandwidth limit keeps the update going long enough for the reader,
        // which attaches while the window opens, to hear a file being fetched.
        fs::create_directories(root / "home" / ".config" / "vantorel");
        writeFile(root / "home" / ".config" / "vantorel" / "launcher.ini", "max-rate=16K\n");
        int status = -1;
        // The home and XDG variables point into the test's folder, so the launcher finds the
        // launcher.ini written above and its dock entry lands in the applications folder that the
        // tests list.
        report_->output = runCommand({"dbus-run-session", "--", "/usr/bin/python3",
                                      std::string(VANTOREL_SOURCE_DIR) + "/tests/e2e/accessible_window.py",
                                      (install.folder() / "vantorel").string(), "90"},
                                     &status,
                                     {{"DISPLAY", display_->name()},
                                      {"HOME", home},
                                      {"XDG_CONFIG_HOME", home + "/.config"},
                                      {"XDG_DATA_HOME", home + "/.local/share"},
                                      {"XDG_CURRENT_DESKTOP", ""}});
        std::istringstream in(report_->output);
        for (std::string line; std::getline(in, line);) {
            // Lines that are no JSON object, such as warnings from the tools, are passed over here
            // but remain in the output.
            const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
            if (doc.isObject())
                report_->lines.push_back(doc.object());
        }
    }
    static void TearDownTestSuite() {
        // The server and the display go before the folder they work in. After a skipped suite
        // release_ is still null, which delete accepts.
        delete release_;
        delete display_;
        delete dir_;
        delete report_;
    }
    void SetUp() override {
        // Both must be empty: a script that printed something but no JSON did run, and its tests
        // should fail rather than be skipped.
        if (report_->lines.empty() && report_->output.empty())
            GTEST_SKIP() << "no Xvfb, dbus-run-session or python3-pyatspi here";
        ASSERT_TRUE(report_->item("error").isUndefined()) << report_->output;
    }

    static AccessReport* report_;
    static TempDir* dir_;
    static VirtualDisplay* display_;
    static ServedRelease* release_;
};

AccessReport* ScreenReader::report_ = nullptr;
TempDir* ScreenReader::dir_ = nullptr;
VirtualDisplay* ScreenReader::display_ = nullptr;
ServedRelease* ScreenReader::release_ = nullptr;

TEST_F(ScreenReader, FindsStartAsAPushButtonWhosePressActionStartsTheGame) {
    const QJsonArray buttons = report_->item("buttons").toArray();
    ASSERT_FALSE(buttons.isEmpty()) << report_->output;
    bool start = false;
    for (const QJsonValue& b : buttons) {
        // A row holds the button's name, its role, its list of actions and whether it is enabled.
        const QJsonArray row = b.toArray();
        const std::string name = row[0].toString().toStdString();
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(row[1].toString(), "push button") << name;
        EXPECT_TRUE(row[2].toArray().contains("Press")) << name;
        if (name == "Start") {
            start = true;
            EXPECT_TRUE(row[3].toBool()) << "Start is not enabled";
        }
    }
    EXPECT_TRUE(start) << report_->output;
    EXPECT_TRUE(report_->item("pressed").toBool());
    // The default of -1 keeps a missing exit code from passing as 0.
    EXPECT_EQ(report_->item("exit").toInt(-1), 0) << report_->output;
    EXPECT_NE(readFile(report_->install / "game-started.txt").find("sample game client: started"), std::string::npos);
}

TEST_F(ScreenReader, BothBarsAreProgressBarsWithTheirValues) {
    const QJsonArray bars = report_->item("bars").toArray();
    ASSERT_EQ(bars.size(), 2) << report_->output;
    std::vector<std::string> names;
    for (const QJsonValue& b : bars) {
        // A row holds the bar's name, its role, its value and its maximum.
        const QJsonArray row = b.toArray();
        names.push_back(row[0].toString().toStdString());
        EXPECT_EQ(row[1].toString(), "progress bar");
    }
    // Sorted so that the order in which the bars were reported does not matter.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"File progress", "Total progress"}));
    // After the run the total bar is full: value equal to its maximum, above zero.
    for (const QJsonValue& b : bars) {
        const QJsonArray row = b.toArray();
        if (row[0].toString() == "Total progress") {
            // Without this check a bar that never got a range, 0 of 0, would also pass as full.
            EXPECT_GT(row[3].toDouble(), 0);
            EXPECT_EQ(row[2].toDouble(), row[3].toDouble());
        }
    }
}

TEST_F(ScreenReader, HearsTheStatusLineWhenItChanges) {
    std::vector<std::string> heard;
    for (const QJsonValue& v : report_->item("status").toArray())
        heard.push_back(v.toString().toStdString());
    // The final status must have been heard as well as a file being fetched, so announcements are
    // known to come both during the run and at its end.
    EXPECT_NE(std::find(heard.begin(), heard.end(), "You may start the game"), heard.end()) << joined(heard);
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](const std::string& s) {
        return s.rfind("Downloading ", 0) == 0 && s != "Downloading updates list";
    })) << joined(heard);
}

// The dock shows the progress on the entry of that name, for windows of that class.
TEST_F(ScreenReader, DockEntryMatchesTheProgressAndTheWindowClass) {
    std::vector<fs::path> entries;
    for (const auto& e : fs::directory_iterator(report_->applications))
        entries.push_back(e.path());
    // Fatal, because everything below reads entries[0].
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(report_->item("entry").toString().toStdString(), "application://" + entries[0].filename().string());
    const std::string text = readFile(entries[0]);
    // The leading newline ties the key to the start of a line.
    const auto at = text.find("\nStartupWMClass=");
    ASSERT_NE(at, std::string::npos) << text;
    // The search text is 16 characters long, newline included. In "[Desktop
    // Entry]\nStartupWMClass=abc\n" it is found at 15, the value starts at 31 and the next newline
    // is at 34, so 34 - 15 - 16 = 3 characters are taken: "abc".
    const std::string wmClass = text.substr(at + 16, text.find('\n', at + 1) - at - 16);
    const QJsonArray shown = report_->item("wm_class").toArray();
    ASSERT_EQ(shown.size(), 2) << report_->output;
    // WM_CLASS holds an instance name and then a class name; StartupWMClass is compared with the
    // second.
    EXPECT_EQ(shown[1].toString().toStdString(), wmClass);
    // The newlines on both sides demand the whole line: the quoted path of the installed program
    // and no arguments after it.
    EXPECT_NE(text.find("\nExec=\"" + (report_->install / "vantorel").string() + "\"\n"), std::string::npos) << text;
}

} // namespace
