#pragma once
// A launcher installation for the end-to-end tests: a folder with a copy of the launcher
// branded by `kitforge settings`, started from a folder that is not its own on a virtual
// display, with a home of its own, no session bus and a stub `xdg-open` that records the
// addresses it is asked to open. The
// launcher is either the one players get or its copy with the probe inside, whose report
// tells what the window shows (status line, buttons) as it changes.
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/VirtualDisplay.h"

#include <QPoint>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::test {

enum class Program { Shipped, Probed };

class LauncherRun {
public:
    // Makes the installation under `root`/install. `settings` are more `kitforge settings`
    // options (--shortcut NAME --make-shortcut, say); an empty `baseUrl` leaves the launcher
    // without settings.
    LauncherRun(const std::filesystem::path& root, Program program, const std::string& baseUrl,
                const std::string& gamePath, const std::vector<std::string>& settings = {});

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& home() const { return home_; }
    // Starts the launcher (again, once it has ended) and waits for its first window; false
    // when none showed. `environment` is added to the launcher's (QT_SCALE_FACTOR, say).
    bool start(const VirtualDisplay& display, const std::map<std::string, std::string>& environment = {});
    ChildProcess& process() { return *process_; }
    // The folder later starts are made from (the test's folder by default).
    void setWorkingFolder(const std::filesystem::path& folder) { workingFolder_ = folder; }
    // Starts the same launcher once more, with start's environment, as a player
    // double-clicking it again would.
    std::unique_ptr<ChildProcess> startAgain() const;
    const std::string& window() const { return window_; }
    // Clicks at a point of the window.
    void click(QPoint at) const { display_->click(window_, at); }

    // What the probe reported so far.
    std::vector<std::string> statuses() const;
    // What the size line under the bars showed, in order.
    std::vector<std::string> sizeLines() const;
    // The message boxes the window showed: "title | label | label ...", line feeds as "\n".
    std::vector<std::string> boxes() const;
    // How many times the buttons changed, and whether both are enabled now.
    int buttonChanges() const;
    bool buttonsEnabled() const;
    // Polls `done` every 20 ms until it holds or the time runs out; returns `done()`.
    static bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

    // Addresses given to xdg-open, one per call.
    std::vector<std::string> opened() const;
    std::string log() const;

private:
    std::vector<std::string> probeLines(const std::string& kind) const;
    std::unique_ptr<ChildProcess> startProcess(const std::filesystem::path& output) const;

    std::filesystem::path root_;
    std::filesystem::path folder_;
    std::filesystem::path home_;
    std::filesystem::path workingFolder_;
    Program program_;
    const VirtualDisplay* display_ = nullptr;
    std::unique_ptr<ChildProcess> process_;
    std::map<std::string, std::string> environment_; // of the launcher's processes, set by start
    std::string window_;
};

} // namespace vantorel::test
