#pragma once
// A program started for a test, with its output in a file. A process still running when the
// object goes is killed and reaped.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vantorel::test {

struct ChildOptions {
    std::filesystem::path folder;                   // working folder; empty: the test's
    std::map<std::string, std::string> environment; // added to (or replacing in) the test's
    std::filesystem::path output;                   // stdout and stderr; empty: /dev/null
};

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit status once the process has ended within `timeout` (-1 when a signal ended
    // it), or nothing.
    std::optional<int> waitFor(std::chrono::milliseconds timeout);
    void kill(int signal);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a short command to its end and returns what it wrote on stdout; `status` gets its
// exit status.
std::string runCommand(const std::vector<std::string>& argv, int* status = nullptr,
                       const std::map<std::string, std::string>& environment = {});

} // namespace vantorel::test
