/*
 * Runs the server as a child process, takes its address from the first line it prints, and stops
 * it again. The constructor blocks until that line or the end of the output arrives, so a finished
 * object has its base URL. running() and the destructor share ended_, so that a child already
 * reaped is not signalled or waited for again. The memory and thread figures are read anew from
 * /proc at each call.
 */
#include "tests/kitforge/ServeProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace vantorel::test {

ServeProcess::ServeProcess(const std::filesystem::path& root) {
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {KITFORGE_EXE, "serve", root.string(), "--port", "0"};
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, KITFORGE_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start kitforge serve");
    }
    // "listening on http://127.0.0.1:PORT/"
    std::string line;
    char c = 0;
    // Also stops at end of file, when the child exits without a full line; this works only because
    // our copy of the write end is closed by now.
    while (::read(out[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    ::close(out[0]);
    const auto at = line.find("http://");
    // A throwing constructor gets no destructor call, so the child is ended and reaped here.
    if (at == std::string::npos) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("kitforge serve did not start: " + line);
    }
    baseUrl_ = line.substr(at);
}

ServeProcess::~ServeProcess() {
    if (ended_)
        return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

bool ServeProcess::running() {
    // With WNOHANG the call returns 0 while the child still runs, and its pid once, when it is
    // reaped.
    if (!ended_ && ::waitpid(pid_, nullptr, WNOHANG) == pid_)
        ended_ = true;
    return !ended_;
}

long ServeProcess::residentKiB() const { return statusValue("VmRSS:"); }

long ServeProcess::threads() const { return statusValue("Threads:"); }

long ServeProcess::statusValue(const std::string& wanted) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    while (status >> key) {
        if (key == wanted) {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 20, '\n');
    }
    // The process is gone or its status has no such field.
    return -1;
}

} // namespace vantorel::test
