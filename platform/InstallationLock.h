#pragma once
// One update of an installation at a time. The lock is an advisory lock (flock) on the file
// ".vantorel.lock" in the installation folder: the system lets it go with the last open
// descriptor of its holder, so a process that is killed never leaves it held. The file
// itself stays; it holds nothing. Programs the holder starts do not inherit the lock.
#include <filesystem>

namespace vantorel::platform {

inline constexpr char kInstallationLockName[] = ".vantorel.lock";

class InstallationLock {
public:
    enum class State {
        Held,     // this object holds the lock until it goes
        Busy,     // another holder has it
        Unlocked, // the lock file could not be opened (error()); nothing is held
    };

    // Tries once, at once; never waits.
    explicit InstallationLock(const std::filesystem::path& folder);
    ~InstallationLock();
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;

    State state() const { return state_; }
    bool busy() const { return state_ == State::Busy; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    State state_ = State::Unlocked;
    int error_ = 0;
};

} // namespace vantorel::platform
