#pragma once
// A private X server for the window's end-to-end tests: Xvfb on a free display number, with
// xcompmgr so that translucent windows blend with what lies under them, plus what the tests
// do on it with xdotool and ImageMagick's import: find a program's window, click it and
// take screenshots.
#include "tests/e2e/ChildProcess.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vantorel::test {

class VirtualDisplay {
public:
    // Starts the server; `started()` tells whether it came up.
    explicit VirtualDisplay(const std::filesystem::path& folder);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool started() const { return !name_.empty(); }
    const std::string& name() const { return name_; } // ":N"

    // The first visible window of the process, once it shows within `timeout` seconds.
    std::optional<std::string> waitForWindow(ChildProcess& process, int timeout = 20) const;
    // The window's rectangle on the screen.
    QRect geometry(const std::string& window) const;
    // The point is in the window's coordinates.
    void click(const std::string& window, QPoint at) const;
    QImage screenshot() const;

private:
    std::string xdotool(const std::vector<std::string>& args) const;

    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> compositor_;
    std::string name_;
};

} // namespace vantorel::test
