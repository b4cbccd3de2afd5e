// The launcher window on a private X server, for a person to look at: publishes a game folder
// with `kitforge publish`, serves it with `kitforge serve` on 127.0.0.1, brands a copy of the
// launcher for it, starts it from another folder, waits for its update run to end, and can
// save a screenshot and press Start. Everything it started stops when it ends. Built on the
// harness of the end-to-end tests.
#include "tests/e2e/LauncherRun.h"
#include "tests/e2e/ServedRelease.h"
#include "tests/e2e/VirtualDisplay.h"

#include <QColor>
#include <QImage>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

using namespace vantorel::test;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr char kUsage[] = "usage: launcher_session [options] GAME WORK\n"
                          "  Publishes the game folder GAME into WORK/release, serves it on 127.0.0.1, installs a\n"
                          "  branded launcher in WORK/install and shows it on a private X server.\n"
                          "  --game-path PATH    the game client, relative to the installation (default: game.sh)\n"
                          "  --scale FACTOR      run the window at this device pixel ratio (QT_SCALE_FACTOR)\n"
                          "  --screenshot FILE   save the window, with a margin of desktop, once the run ended\n"
                          "  --press-start       then press Start; fails unless the launcher ends with 0\n"
                          "  --timeout SECONDS   how long to wait for the run (default: 60)\n"
                          "  --hold              leave everything running until interrupted (DISPLAY is printed)\n"
                          "Exit status: 0 when every step did what it should; 1 otherwise, with the reason.\n";

// Written by the signal handlers and polled by the hold loop; volatile sig_atomic_t is a type a
// handler may assign.
volatile std::sig_atomic_t interrupted = 0;

// Gives back 1, so that main can return the call itself as its exit status. With a run, the
// launcher's own output follows the reason.
int fail(const std::string& why, const LauncherRun* run = nullptr) {
    std::fprintf(stderr, "launcher_session: %s\n", why.c_str());
    if (run)
        std::fprintf(stderr, "%s", run->log().c_str());
    return 1;
}

// The Start button shows its gold plate once the run has ended; while disabled it is grey.
bool startLooksEnabled(const VirtualDisplay& display, const LauncherRun& run, double scale) {
    const QRect window = display.geometry(run.window());
    const QImage shot = display.screenshot();
    // No picture counts as not enabled; the caller polls again until its time runs out.
    if (shot.isNull())
        return false;
    double sum = 0;
    int n = 0;
    // Averages the saturation over a grid of 15 rows by 81 columns, 1215 points, so that single
    // pixels of text or shine do not decide. Grey has a saturation near 0, which keeps the mean
    // under the threshold.
    for (int y = 411; y < 441; y += 2)
        for (int x = 360; x < 521; x += 2) {
            // The grid is in unscaled window coordinates, while the picture shows the whole screen
            // in device pixels. Each point is therefore scaled and then moved by the window's
            // corner: at scale 1.5, (360, 411) becomes (540, 616) from that corner.
            const QPoint at = window.topLeft() + QPoint(static_cast<int>(x * scale), static_cast<int>(y * scale));
            sum += QColor(shot.pixel(at)).hslSaturationF();
            ++n;
        }
    return sum / n > 0.35;
}

} // namespace

int main(int argc, char** argv) {
    std::string gamePath = "game.sh", screenshot;
    double scale = 1;
    int timeout = 60;
    bool pressStart = false, hold = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last fails this test, falls through to the "-"
        // branch and ends with the usage text.
        const bool hasValue = i + 1 < argc;
        if (a == "--game-path" && hasValue)
            gamePath = argv[++i];
        else if (a == "--scale" && hasValue)
            scale = std::atof(argv[++i]);
        else if (a == "--screenshot" && hasValue)
            screenshot = argv[++i];
        else if (a == "--timeout" && hasValue)
            timeout = std::atoi(argv[++i]);
        else if (a == "--press-start")
            pressStart = true;
        else if (a == "--hold")
            hold = true;
        else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a.starts_with("-")) {
            std::fputs(kUsage, stderr);
            return 1;
        } else
            positional.push_back(a);
    }
    // Also catches values that are no numbers: atof and atoi give 0 for them, which is below both
    // lower limits.
    if (positional.size() != 2 || scale < 1 || scale > 4 || timeout <= 0) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    // Made absolute because the launcher is started with another working folder, where a relative
    // path would point elsewhere.
    const fs::path game = fs::absolute(positional[0]), work = fs::absolute(positional[1]);
    std::error_code ec;
    // The install folder must go: LauncherRun cannot copy over an existing launcher, and a
    // data.dat left from before would make the update run look finished too early.
    fs::remove_all(work / "install", ec);
    fs::remove_all(work / "release", ec);
    // Must exist before the display is made, which puts its number file and logs there.
    fs::create_directories(work);

    // The screen grows with the scale to keep room for the window and its margin: 1200 x 900 at
    // scale 1, 2400 x 1800 at scale 2.
    const int side = static_cast<int>(900 * scale);
    VirtualDisplay display(work, {side + side / 3, side});
    if (!display.started())
        return fail("Xvfb did not start (see " + (work / "xvfb.log").string() + ")");
    try {
        // Order matters for the end: the launcher's run is destroyed before the server it talks
        // to, and the display, declared outside the block, outlasts both.
        ServedRelease release(game, work / "release");
        LauncherRun run(work, Program::Shipped, release.baseUrl(), gamePath);
        std::map<std::string, std::string> environment;
        if (scale != 1)
            environment["QT_SCALE_FACTOR"] = std::to_string(scale);
        if (!run.start(display, environment))
            return fail("no launcher window appeared", &run);
        std::printf("launcher window %s on %s, serving %s\n", run.window().c_str(), display.name().c_str(),
                    release.baseUrl().c_str());
        // Output to a pipe is buffered, so without this a reader would not see the address while
        // the session goes on.
        std::fflush(stdout);

        // The file is expected beside the game client: "game.sh" gives install/data.dat,
        // "bin/game.sh" gives install/bin/data.dat.
        fs::path dataDat = run.folder() / fs::path(gamePath).parent_path() / "data.dat";
        // The wait also stops when the launcher dies, so that a crash does not use up the timeout;
        // the check after it tells the two outcomes apart. The file is tested first, which spares
        // a screenshot per poll until it exists.
        if (!LauncherRun::waitUntil(
                [&] {
                    return !run.process().running() || (fs::exists(dataDat) && startLooksEnabled(display, run, scale));
                },
                std::chrono::seconds(timeout)))
            return fail("the update run did not end within " + std::to_string(timeout) + " s", &run);
        if (!run.process().running())
            return fail("the launcher ended during its run", &run);
        std::this_thread::sleep_for(700ms); // a frame or two of the Start button's sweep

        if (!screenshot.empty()) {
            // The margin scales with the window: 24 pixels at scale 1, 48 at scale 2.
            const int margin = static_cast<int>(24 * scale);
            const QRect window = display.geometry(run.window()).adjusted(-margin, -margin, margin, margin);
            if (!display.screenshot().copy(window).save(QString::fromStdString(screenshot)))
                return fail("cannot save " + screenshot);
            std::printf("screenshot: %s\n", screenshot.c_str());
        }
        if (pressStart) {
            // About the middle of the area startLooksEnabled samples, scaled in the same way.
            run.click(QPoint(static_cast<int>(440 * scale), static_cast<int>(426 * scale)));
            const auto status = run.process().waitFor(20s);
            // An empty status means the launcher was still running after 20 seconds; an exit
            // status other than 0 is reported separately below.
            if (!status)
                return fail("Start did not end the launcher", &run);
            if (*status != 0)
                return fail("the launcher ended with " + std::to_string(*status), &run);
            std::printf("Start pressed: the launcher ended with 0\n");
        }
        if (hold) {
            // The handlers just set a flag, so the loop ends within about 200 ms and main returns
            // normally. The default action would end the program without running the destructors
            // that stop the launcher, the server and the display.
            std::signal(SIGINT, [](int) { interrupted = 1; });
            std::signal(SIGTERM, [](int) { interrupted = 1; });
            std::printf("holding on DISPLAY=%s; interrupt to stop\n", display.name().c_str());
            std::fflush(stdout);
            while (!interrupted)
                std::this_thread::sleep_for(200ms);
        }
    } catch (const std::exception& e) {
        // Failed publishing, serving or branding arrives here as an exception; the run and the
        // server are already destroyed by then, so no launcher log is added.
        return fail(e.what());
    }
    return 0;
}
