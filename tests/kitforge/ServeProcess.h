#pragma once
// `kitforge serve DIR` run as the operator runs it, on a free port of 127.0.0.1; stopped
// with SIGTERM when the object goes.
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace vantorel::test {

class ServeProcess {
public:
    explicit ServeProcess(const std::filesystem::path& root);
    ~ServeProcess();
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    std::string baseUrl() const { return baseUrl_; }
    // Resident memory of the server process, in KiB.
    long residentKiB() const;
    // Threads of the server process.
    long threads() const;
    // Its address space (virtual size), in KiB.
    long addressSpaceKiB() const { return statusValue("VmSize:"); }
    pid_t pid() const { return pid_; }
    // False once the process has ended (on its own: the object has not stopped it).
    bool running();

private:
    long statusValue(const std::string& key) const;

    pid_t pid_ = -1;
    bool ended_ = false;
    std::string baseUrl_;
};

} // namespace vantorel::test
