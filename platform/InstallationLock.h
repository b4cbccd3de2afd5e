#pragma once
// One update of an installation at a time. The lock is an advisory lock (flock) on the file
// ".vantorel.lock" in the installation folder: the system lets it go with the last open
// descriptor of its holder, so a process that is killed never leaves it held. The file
// itself stays; it holds nothing. Programs the holder starts do not inherit the lock.
//
// The lock fails closed: anything but a plain file at that name (a symbolic link, a folder,
// a pipe) ends the run. Only a file system that cannot lock files at all lets a run go on
// without the lock.
#include <filesystem>
#include <string>

namespace vantorel::platform {

inline constexpr char kInstallationLockName[] = ".vantorel.lock";

class InstallationLock {
public:
    enum class State {
        Held,     // this object holds the lock until it goes
        Busy,     // another holder has it
        Unlocked, // the file system cannot lock (error()): the run goes on without the lock, warned
        Refused,  // the lock file is not a plain file or cannot be opened (error()): the run must not go on
    };

    // Tries once, at once; never waits, never blocks on what is at the lock's name.
    explicit InstallationLock(const std::filesystem::path& folder);
    ~InstallationLock();
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;

    State state() const { return state_; }
    bool busy() const { return state_ == State::Busy; }
    int error() const { return error_; }
    const std::filesystem::path& file() const { return file_; }
    // What the player is told when the state is Unlocked or Refused; empty otherwise.
    std::string explanation() const;

private:
    std::filesystem::path file_;
    int fd_ = -1;
    State state_ = State::Refused;
    int error_ = 0;
};

} // namespace vantorel::platform
