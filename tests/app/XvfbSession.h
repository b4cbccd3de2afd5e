#pragma once
// A real X server for tests of the launcher window: Xvfb on a display number of its own,
// with xcompmgr composing translucent windows, plus the commands a player's hands would
// give (xdotool) and a camera (import). Everything started here is stopped when the
// session goes.
#include <QImage>
#include <QPoint>
#include <QRect>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {

// A program started by a test, killed when the object goes unless it has ended.
class Process {
public:
    Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
            const std::filesystem::path& folder = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // The exit code once it has ended within `timeout`; -1 for a signal.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    bool running();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

class XvfbSession {
public:
    // Null, with the reason in `why`, when no X server could be started.
    static std::unique_ptr<XvfbSession> start(std::string& why);
    ~XvfbSession();

    const std::string& display() const { return display_; }
    // Runs a command with DISPLAY set and returns what it printed; empty when it failed.
    std::string command(const std::string& line) const;
    QImage screenshot() const;

    // The first top-level window with exactly this title, once it is mapped.
    std::optional<std::string> waitForWindow(const std::string& title, std::chrono::milliseconds timeout) const;
    QRect geometry(const std::string& window) const;

    // The pointer: a press and release at one spot, or a drag from one spot to another.
    void click(QPoint at) const;
    void drag(QPoint from, QPoint to) const;

private:
    XvfbSession() = default;
    std::string display_;
    std::unique_ptr<Process> server_;
    std::unique_ptr<Process> compositor_;
    std::filesystem::path shots_;
};

} // namespace vantorel::test
