/*
 * Runs a private X server with a compositor and, on request, a window manager, and works it
 * through command-line tools. xdotool finds windows and sends input, import takes pictures, and
 * each command gets the server's name_ as its DISPLAY. Windows are known by the ids xdotool
 * prints, passed around as strings. When the server does not come up, the constructor returns
 * early and leaves name_ empty, so callers check that the display started before they use it.
 */
#include "tests/e2e/VirtualDisplay.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace vantorel::test {

VirtualDisplay::VirtualDisplay(const std::filesystem::path& folder, QSize screen, WindowManager manager) {
    // Xvfb writes the display number it took to the file given as its -displayfd, once it
    // accepts connections. The file descriptor is opened here and handed down.
    const std::filesystem::path numberFile = folder / "display";
    // Truncated so that the number of an earlier server in the same folder is not taken for this
    // one's. Opened without O_CLOEXEC, since the server has to inherit the descriptor.
    const int fd = ::open(numberFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    try {
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fd), "-screen", "0",
                                     std::to_string(screen.width()) + "x" + std::to_string(screen.height()) + "x24",
                                     "-nolisten", "tcp"},
            ChildOptions{{}, {}, folder / "xvfb.log"});
    } catch (const std::exception&) {
        ::close(fd);
        return;
    }
    ::close(fd);
    // Waits up to about 10 seconds for the number, less when Xvfb exits. The file is empty until
    // then; "99" in it makes the name ":99".
    for (int i = 0; i < 200 && server_->running(); ++i) {
        std::ifstream in(numberFile);
        std::string number;
        if (std::getline(in, number) && !number.empty()) {
            name_ = ":" + number;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (name_.empty())
        return;
    if (manager == WindowManager::Openbox) {
        manager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                                  ChildOptions{{}, {{"DISPLAY", name_}}, folder / "openbox.log"});
        // Openbox owns the screen once it has set its root properties.
        for (int i = 0; i < 100 && manager_->running(); ++i) {
            if (runCommand({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, nullptr, {{"DISPLAY", name_}})
                    .find("window id") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The X server does not blend translucent windows by itself; the compositor does, which is
    // what screenshots then show.
    compositor_ = std::make_unique<ChildProcess>(std::vector<std::string>{"xcompmgr"},
                                                 ChildOptions{{}, {{"DISPLAY", name_}}, folder / "xcompmgr.log"});
}

VirtualDisplay::~VirtualDisplay() {
    // The compositor and the window manager are clients of the server, so they go before it.
    // server_ is null when the constructor returned before starting it.
    compositor_.reset();
    manager_.reset();
    if (server_) {
        server_->kill(SIGTERM);
        server_->waitFor(std::chrono::seconds(5));
    }
}

// Several xdotool commands can be chained in one argument list. The exit status is not asked for,
// so callers judge by the output alone.
std::string VirtualDisplay::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, nullptr, {{"DISPLAY", name_}});
}

std::vector<std::string> VirtualDisplay::visibleWindows(const ChildProcess& process) const {
    std::istringstream found(xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(process.pid())}));
    std::vector<std::string> windows;
    for (std::string window; found >> window;)
        windows.push_back(window);
    return windows;
}

std::string VirtualDisplay::title(const std::string& window) const {
    std::string name = xdotool({"getwindowname", window});
    // xdotool ends the name with a line feed, which would spoil comparisons with a plain title.
    while (!name.empty() && name.back() == '\n')
        name.pop_back();
    return name;
}

std::optional<std::string> VirtualDisplay::waitForWindow(ChildProcess& process, int timeout) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    // Ends early when the process does, so a launcher that exits without a window gives nullopt
    // without using up the timeout. If several windows are visible, the first one listed is
    // returned.
    while (std::chrono::steady_clock::now() < end && process.running()) {
        std::istringstream found(xdotool({"search", "--onlyvisible", "--pid", std::to_string(process.pid())}));
        std::string window;
        if (found >> window)
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

QRect VirtualDisplay::geometry(const std::string& window) const {
    std::istringstream shell(xdotool({"getwindowgeometry", "--shell", window}));
    // Stay 0 when xdotool prints nothing, so a window that is gone gives an empty rectangle at the
    // origin.
    int x = 0, y = 0, width = 0, height = 0;
    for (std::string line; std::getline(shell, line);) {
        // Lines have the form "WIDTH=800"; other names in the output are ignored.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq);
        const int value = std::atoi(line.c_str() + eq + 1);
        if (name == "X")
            x = value;
        else if (name == "Y")
            y = value;
        else if (name == "WIDTH")
            width = value;
        else if (name == "HEIGHT")
            height = value;
    }
    return {x, y, width, height};
}

void VirtualDisplay::click(const std::string& window, QPoint at) const {
    // The point is relative to the window. The pause lets the window notice the pointer before the
    // button goes down.
    xdotool({"mousemove", "--window", window, std::to_string(at.x()), std::to_string(at.y()), "sleep", "0.2", "click",
             "1"});
}

QImage VirtualDisplay::screenshot() const {
    const std::string png = runCommand({"import", "-window", "root", "png:-"}, nullptr, {{"DISPLAY", name_}});
    QImage image;
    // If the output is no PNG, the image stays null, which callers can test with isNull().
    image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
    return image;
}

std::optional<std::string> VirtualDisplay::waitForTitle(ChildProcess& process, const std::string& title,
                                                        int timeout) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    while (std::chrono::steady_clock::now() < end && process.running()) {
        // With --all a window must match both the process and the name; otherwise either would do.
        // The title is used as a regular expression anchored at both ends, so "Error" does not
        // match "Error log", and special characters in a title act as a pattern.
        std::istringstream found(xdotool(
            {"search", "--all", "--onlyvisible", "--pid", std::to_string(process.pid()), "--name", "^" + title + "$"}));
        std::string window;
        if (found >> window)
            return window;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

void VirtualDisplay::drag(const std::string& window, QPoint from, QPoint to) const {
    // Screen coordinates: the window moves under the pointer while it is dragged.
    const QPoint origin = geometry(window).topLeft();
    // With the window at (100, 50), a drag from (10, 10) to (60, 30) goes from (110, 60) through
    // (135, 70) to (160, 80). The stop halfway gives the window a movement to follow while the
    // button is held.
    const QPoint a = origin + from, b = origin + to, mid = (a + b) / 2;
    auto move = [](QPoint p) {
        return std::vector<std::string>{"mousemove", std::to_string(p.x()), std::to_string(p.y())};
    };
    std::vector<std::string> args = move(a);
    for (const auto& step : {std::vector<std::string>{"sleep", "0.1", "mousedown", "1", "sleep", "0.1"}, move(mid),
                             std::vector<std::string>{"sleep", "0.1"}, move(b),
                             std::vector<std::string>{"sleep", "0.1", "mouseup", "1", "sleep", "0.2"}})
        args.insert(args.end(), step.begin(), step.end());
    // The whole gesture is one xdotool call, so its steps and pauses follow each other without a
    // new process between press and release.
    xdotool(args);
}

void VirtualDisplay::key(const std::string& window, const std::string& keys) const {
    // Focus comes first, and --sync waits for it, so that the keys reach this window.
    std::vector<std::string> args{"windowfocus", "--sync", window, "key"};
    std::istringstream names(keys);
    // Keys are separated by spaces and pressed in turn: "Tab Return" is two keys, while "ctrl+a"
    // stays one combination.
    for (std::string name; names >> name;)
        args.push_back(name);
    xdotool(args);
}

} // namespace vantorel::test
