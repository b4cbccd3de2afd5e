/*
 * Starts programs for the tests with posix_spawn, either as an object that can be polled and
 * signalled or as a blocking call that collects stdout. Both ways prepare their own file actions
 * and hand them to spawn(), which builds the environment and finds the program. A child can be
 * reaped only once, so ChildProcess keeps the result in status_, and its other methods go by that.
 */
#include "tests/e2e/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantorel::test {
namespace {

// The test's environment with `overrides` applied, as "NAME=value" strings.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Overridden names are left out here and added below, so no name appears twice. An
        // override with an empty value gives "NAME=", which does not unset the variable.
        if (!overrides.contains(name))
            env.push_back(entry);
    }
    for (const auto& [name, value] : overrides)
        env.push_back(name + "=" + value);
    return env;
}

// The pointers lead into the strings' own buffers and end with the null that exec expects.
// `strings` must outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

pid_t spawn(std::vector<std::string> argv, const std::map<std::string, std::string>& environment,
            posix_spawn_file_actions_t* actions) {
    std::vector<std::string> env = mergedEnvironment(environment);
    // PATH of the child decides where the program is found.
    if (auto path = environment.find("PATH"); path != environment.end() && argv[0].find('/') == std::string::npos)
        for (std::size_t from = 0; from <= path->second.size();) {
            // With "/a:/b" the first round takes 0 to 2 and tries "/a/" plus the name, the second
            // takes 3 to 5 and tries "/b/"; `from` is then 6, past the size of 5, and the loop
            // ends.
            const std::size_t to = std::min(path->second.find(':', from), path->second.size());
            const std::string candidate = path->second.substr(from, to - from) + "/" + argv[0];
            if (::access(candidate.c_str(), X_OK) == 0) {
                // With a slash in the name, posix_spawnp does no search of its own; for a bare
                // name it would use the PATH of the test, not the child's.
                argv[0] = candidate;
                break;
            }
            from = to + 1;
        }
    auto args = pointers(argv);
    auto envp = pointers(env);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data());
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string output = options.output.empty() ? std::string("/dev/null") : options.output.string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Actions run in the order they are added: stdout must be open before stderr can become a copy
    // of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (!options.folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
    try {
        pid_ = spawn(argv, options.environment, &actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        throw;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    // running() also reaps a child that has already ended, so only a live one is killed. The wait
    // after the kill keeps it from staying a zombie.
    if (running()) {
        kill(SIGKILL);
        waitFor(std::chrono::seconds(10));
    }
}

// Even with a zero timeout waitFor asks waitpid once before it looks at the clock.
bool ChildProcess::running() { return !waitFor(std::chrono::milliseconds(0)).has_value(); }

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int raw = 0;
        // Returns 0 while the child still runs. An error other than EINTR is stored as -1, so the
        // loop cannot go on for a child that can no longer be waited for.
        const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
        if (r == pid_)
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        else if (r < 0 && errno != EINTR)
            status_ = -1;
        else if (std::chrono::steady_clock::now() >= end)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

void ChildProcess::kill(int signal) {
    // Once the child is reaped its pid may belong to another process.
    if (!status_)
        ::kill(pid_, signal);
}

std::string runCommand(const std::vector<std::string>& argv, int* status,
                       const std::map<std::string, std::string>& environment) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 makes as its stdout
    // stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    try {
        pid = spawn(argv, environment, &actions);
    } catch (...) {
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    // The parent's write end has to be closed before reading, or read() would never report the end
    // of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    // Reads to the end before waiting: a child that fills the pipe blocks until someone reads, and
    // would never exit.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    if (status)
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

} // namespace vantorel::test
