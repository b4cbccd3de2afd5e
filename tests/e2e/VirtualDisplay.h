#pragma once
// A private X server for the window's end-to-end tests: Xvfb on a free display number, with
// xcompmgr so that translucent windows blend with what lies under them, plus what the tests
// do on it with xdotool and ImageMagick's import: find a program's window, click it and
// take screenshots.
#include "tests/e2e/ChildProcess.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::test {

// What manages the windows besides the server: a compositing manager alone, or a window
// manager (Openbox, which maps, decorates and focuses windows as a desktop does) under it.
enum class WindowManager { None, Openbox };

class VirtualDisplay {
public:
    // Starts the server with one screen of `screen` pixels; `started()` tells whether it
    // came up.
    explicit VirtualDisplay(const std::filesystem::path& folder, QSize screen = {1024, 768},
                            WindowManager manager = WindowManager::None);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool started() const { return !name_.empty(); }
    const std::string& name() const { return name_; } // ":N"

    // Every visible window of the process now, top-level boxes included.
    std::vector<std::string> visibleWindows(const ChildProcess& process) const;
    // The window's title.
    std::string title(const std::string& window) const;
    // The first visible window of the process, once it shows within `timeout` seconds.
    std::optional<std::string> waitForWindow(ChildProcess& process, int timeout = 20) const;
    // The window's rectangle on the screen.
    QRect geometry(const std::string& window) const;
    // The point is in the window's coordinates.
    void click(const std::string& window, QPoint at) const;
    QImage screenshot() const;

    // The first visible window of the process with exactly this title (a message box, say).
    std::optional<std::string> waitForTitle(ChildProcess& process, const std::string& title, int timeout = 20) const;
    // A press at `from`, a move through the middle to `to`, and the release; points in the
    // window's coordinates at the press.
    void drag(const std::string& window, QPoint from, QPoint to) const;
    // Focuses the window and types xdotool key names ("Return", "Tab", "shift+Tab").
    void key(const std::string& window, const std::string& keys) const;

private:
    std::string xdotool(const std::vector<std::string>& args) const;

    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> manager_;
    std::unique_ptr<ChildProcess> compositor_;
    std::string name_;
};

} // namespace vantorel::test
