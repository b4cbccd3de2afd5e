/*
 * Wraps POSIX and Linux process calls: leaving at once, giving the own id and path, and spawning a
 * program in a session of its own.
 */
#include "platform/Process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace vantorel::platform {

void ExitProcess(int code) {
    // _Exit skips the stdio flush that exit does, so buffered output would be lost without this.
    std::fflush(nullptr);
    std::_Exit(code);
}

std::uint32_t GetCurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

std::filesystem::path ApplicationExeName() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path{} : p;
}

bool StartDetached(const std::vector<std::string>& argv, const std::filesystem::path& workingFolder, int* error) {
    if (error != nullptr)
        *error = 0;
    if (argv.empty()) {
        if (error != nullptr)
            *error = EINVAL;
        return false;
    }
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn call. The array needs the null
    // pointer added below as its end mark.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself and not through errno, so rc can go straight to
    // the caller.
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0 && error != nullptr)
        *error = rc;
    return rc == 0;
}

} // namespace vantorel::platform
