/*
 * Installs a copy of the launcher under a root folder, runs it there and reads back what it left
 * behind. The constructor prepares the folders, the binary and the xdg-open stub; start() then
 * builds the environment that startAgain() reuses, so start() has to come first. The launcher and
 * the stub answer through files under root_: probe.log, opened.txt and launcher.log. The queries
 * read these files afresh at each call, so they show what has been written up to that moment.
 */
#include "tests/e2e/LauncherRun.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vantorel::test {
namespace {

// A file that does not exist yet gives an empty list, so a query made before the launcher wrote
// anything simply finds nothing.
std::vector<std::string> lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    return all;
}

} // namespace

LauncherRun::LauncherRun(const std::filesystem::path& root, Program program, const std::string& baseUrl,
                         const std::string& gamePath, const std::vector<std::string>& settings)
    : root_(root), folder_(root / "install"), home_(root / "home"), workingFolder_(root), program_(program) {
    namespace fs = std::filesystem;
    fs::create_directories(folder_);
    fs::create_directories(home_ / "Desktop");
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "runtime");
    // The XDG rules want the runtime directory open to its owner alone, mode 0700.
    fs::permissions(root_ / "runtime", fs::perms::owner_all);

    const fs::path launcher = folder_ / "vantorel";
    // copy_file throws when the target exists, so a root can be installed into once unless its
    // install folder is removed first.
    fs::copy_file(program == Program::Shipped ? VANTOREL : VANTOREL_PROBE, launcher);
    if (!baseUrl.empty()) {
        std::vector<std::string> brand{KITFORGE, "settings",    launcher.string(), "--base-url",
                                       baseUrl,  "--game-path", gamePath};
        brand.insert(brand.end(), settings.begin(), settings.end());
        int status = 0;
        runCommand(brand, &status);
        if (status != 0)
            throw std::runtime_error("kitforge settings failed");
    }

    // The browser: QDesktopServices hands web addresses to xdg-open outside a desktop session.
    const fs::path stub = root_ / "bin" / "xdg-open";
    // The stub appends, so each call adds one line, with its arguments joined by "$*". The path
    // stands in single quotes in the script, so root must not contain one.
    std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (root_ / "opened.txt").string() << "'\n";
    fs::permissions(stub, fs::perms::owner_all);
}

bool LauncherRun::start(const VirtualDisplay& display, const std::map<std::string, std::string>& environment) {
    display_ = &display;
    // Cleared first, so that a start without a window does not leave the id of an earlier one.
    window_.clear();
    const std::string home = home_.string();
    const char* path = std::getenv("PATH");
    // Replaces the whole map, so additions made for an earlier start do not linger. The stub's
    // folder leads PATH to win over a real xdg-open.
    environment_ = {{"DISPLAY", display.name()},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"HOME", home},
                    {"XDG_CONFIG_HOME", home + "/.config"},
                    {"XDG_DATA_HOME", home + "/.local/share"},
                    {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
                    {"XDG_CURRENT_DESKTOP", ""},
                    {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_ / "no-bus").string()},
                    {"PATH", (root_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
                    {"VANTOREL_PROBE_OUT", (root_ / "probe.log").string()}};
    // Applied last, so the caller's values override the defaults above.
    for (const auto& [name, value] : environment)
        environment_[name] = value;
    process_ = startProcess(root_ / "launcher.log");
    const auto window = display.waitForWindow(*process_);
    if (window)
        window_ = *window;
    return window.has_value();
}

std::unique_ptr<ChildProcess> LauncherRun::startAgain() const { return startProcess(root_ / "launcher-again.log"); }

std::unique_ptr<ChildProcess> LauncherRun::startProcess(const std::filesystem::path& output) const {
    // Started from another folder than its own: the launcher works in its own wherever it
    // starts.
    return std::make_unique<ChildProcess>(std::vector<std::string>{(folder_ / "vantorel").string()},
                                          ChildOptions{workingFolder_, environment_, output});
}

// Picks the lines whose second word is `kind` and returns what follows it. For "buttons", the line
// "120 buttons 1 1" has its first space at 3, the 8 characters of " buttons" match there, and the
// rest from 12 on is "1 1". A line that ends after the kind gives an empty string, so it still
// counts.
std::vector<std::string> LauncherRun::probeLines(const std::string& kind) const {
    std::vector<std::string> found;
    const std::string tag = " " + kind;
    for (const std::string& line : lines(root_ / "probe.log")) {
        const auto space = line.find(' ');
        if (space != std::string::npos && line.compare(space, tag.size(), tag) == 0)
            found.push_back(line.size() > space + tag.size() ? line.substr(space + tag.size() + 1) : std::string());
    }
    return found;
}

std::vector<std::string> LauncherRun::statuses() const { return probeLines("status"); }

std::vector<std::string> LauncherRun::sizeLines() const { return probeLines("size"); }

std::vector<std::string> LauncherRun::boxes() const { return probeLines("box"); }

int LauncherRun::buttonChanges() const { return static_cast<int>(probeLines("buttons").size()); }

bool LauncherRun::buttonsEnabled() const {
    const auto changes = probeLines("buttons");
    // The last report is the present state; with no report yet the buttons count as disabled.
    return !changes.empty() && changes.back() == "1 1";
}

bool LauncherRun::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it runs at least once even with a zero timeout,
    // and once more after the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::vector<std::string> LauncherRun::opened() const { return lines(root_ / "opened.txt"); }

std::string LauncherRun::log() const {
    std::ifstream in(root_ / "launcher.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace vantorel::test
