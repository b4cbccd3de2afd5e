/*
 * Runs child programs and, on top of them, a private X server that tests drive through shell
 * tools. Starting a session finds a free display, waits until the server answers, then adds the
 * compositor and a folder for screenshots. Pointer actions, window searches and pictures all pass
 * through one helper that runs a shell line on that display and returns its output, or nothing on
 * failure. Child processes are polled for their end, and the exit code is kept once collected.
 */
#include "tests/app/XvfbSession.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vantorel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Everything that allocates memory is done before the fork, because a child forked from a threaded
// program may find the allocator locked. Inherited entries whose name is in `env` are dropped, so
// "PATH=/usr/bin" gives way to a new PATH instead of standing beside it.
Process::Process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const fs::path& folder) {
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!env.contains(entry.substr(0, entry.find('='))))
            environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
        environment.push_back(name + "=" + value);
    // These pointers borrow from `argv` and `environment`, which must not change until exec; both
    // lists end with a null pointer as exec requires.
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        // The child leaves through _exit so that it does not run the test program's exit handlers
        // or flush its buffers. Code 126 means the folder could not be entered, 127 that the
        // program could not be run.
        if (!folder.empty() && ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::setpgid(0, 0);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
}

Process::~Process() {
    if (pid_ > 0 && running()) {
        ::kill(pid_, SIGTERM);
        // Two seconds to end politely, then a kill; the last wait collects the child so that no
        // zombie stays.
        if (!wait(2s)) {
            ::kill(pid_, SIGKILL);
            wait(2s);
        }
    }
}

// The system hands out an exit status only once, so it is kept in status_ and later calls return
// it at once. The child is polled before the clock is read, so a timeout of zero still gives a
// current answer.
std::optional<int> Process::wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        else if (r < 0)
            status_ = -1;
        else if (std::chrono::steady_clock::now() > end)
            return std::nullopt;
        else
            std::this_thread::sleep_for(10ms);
    }
    return status_;
}

bool Process::running() { return !wait(0ms).has_value(); }

std::unique_ptr<XvfbSession> XvfbSession::start(std::string& why) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        why = "Xvfb is not installed";
        return nullptr;
    }
    std::unique_ptr<XvfbSession> s(new XvfbSession);
    // A display number no other server holds: its lock file tells.
    for (int n = 140 + static_cast<int>(::getpid() % 200); n < 1000; ++n) {
        if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            continue;
        s->display_ = ":" + std::to_string(n);
        s->server_ = std::make_unique<Process>(std::vector<std::string>{
            "Xvfb", s->display_, "-screen", "0", "1280x900x24", "-nolisten", "tcp", "+extension", "Composite"});
        const auto end = std::chrono::steady_clock::now() + 10s;
        // A server that ends early, for example because another took the number first, stops the
        // wait and the next number is tried.
        while (std::chrono::steady_clock::now() < end && s->server_->running() &&
               std::system(("xdpyinfo -display " + s->display_ + " >/dev/null 2>&1").c_str()) != 0)
            std::this_thread::sleep_for(50ms);
        if (s->server_->running())
            break;
        s->server_.reset();
    }
    // Also catches a server that is still running but never answered within its ten seconds.
    if (!s->server_ || std::system(("xdpyinfo -display " + s->display_ + " >/dev/null 2>&1").c_str()) != 0) {
        why = "Xvfb did not start";
        return nullptr;
    }
    s->compositor_ = std::make_unique<Process>(std::vector<std::string>{"xcompmgr"},
                                               std::map<std::string, std::string>{{"DISPLAY", s->display_}});
    std::this_thread::sleep_for(300ms);
    char pattern[] = "/tmp/vantorel-shots-XXXXXX";
    s->shots_ = ::mkdtemp(pattern);
    return s;
}

// The compositor is a client of the server, so it goes first.
XvfbSession::~XvfbSession() {
    compositor_.reset();
    server_.reset();
    std::error_code ec;
    fs::remove_all(shots_, ec);
}

// The line is read by a shell, so callers quote paths themselves. The call returns only when the
// command has ended, and silent success looks the same as failure.
std::string XvfbSession::command(const std::string& line) const {
    const std::string full = "DISPLAY=" + display_ + " " + line + " 2>/dev/null";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    return ::pclose(pipe) == 0 ? out : std::string();
}

QImage XvfbSession::screenshot() const {
    const fs::path file = shots_ / "screen.png";
    command("import -window root '" + file.string() + "'");
    return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

std::optional<std::string> XvfbSession::waitForWindow(const std::string& title,
                                                      std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        // xdotool takes the title as a regular expression; the anchors keep "Vantorel" from
        // matching "Vantorel Online". Without a match the output is empty and the search goes on.
        const std::string out = command("xdotool search --onlyvisible --name '^" + title + "$'");
        if (!out.empty())
            return out.substr(0, out.find('\n'));
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

QRect XvfbSession::geometry(const std::string& window) const {
    // X=.. Y=.. WIDTH=.. HEIGHT=.. lines.
    const std::string out = command("xdotool getwindowgeometry --shell " + window);
    // A missing key gives -1. For "WIDTH=800" the number starts after the key and its equals sign,
    // and atoi stops at the line's end.
    auto value = [&](const std::string& key) {
        const auto at = out.find(key + "=");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size() + 1);
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

void XvfbSession::click(QPoint at) const {
    command("xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) +
            " sleep 0.1 mousedown 1 sleep 0.1 mouseup 1");
}

void XvfbSession::drag(QPoint from, QPoint to) const {
    // The stop halfway makes the window see a movement in steps rather than one jump: from (300,
    // 345) to (360, 385) it is (330, 365). The final pause lets the window settle before its
    // position is read.
    const QPoint mid = (from + to) / 2;
    command("xdotool mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y()) +
            " sleep 0.1 mousedown 1 sleep 0.1 mousemove " + std::to_string(mid.x()) + " " + std::to_string(mid.y()) +
            " sleep 0.1 mousemove " + std::to_string(to.x()) + " " + std::to_string(to.y()) +
            " sleep 0.1 mouseup 1 sleep 0.2");
}

} // namespace vantorel::test
