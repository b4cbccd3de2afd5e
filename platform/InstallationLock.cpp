/*
 * Opens the lock file, checks that it is a plain file and tries a non-blocking flock on it, all in
 * the constructor, which settles the state and error for good. The descriptor stays open only in
 * state Held, so closing it in the destructor releases the lock. The saved error is later turned
 * into words for the player.
 */
#include "platform/InstallationLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantorel::platform {

namespace {

// Never through a link, and never waiting for a writer at a pipe.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

bool cannotLockHere(int err) { return err == ENOLCK || err == EOPNOTSUPP; }

} // namespace

InstallationLock::InstallationLock(const std::filesystem::path& folder) : file_(folder / kInstallationLockName) {
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0644);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS)) {
        // Saved because the second open overwrites errno; this is the error reported when the file
        // does not exist.
        const int createError = errno;
        fd_ = ::open(file_.c_str(), O_RDONLY | kOpenFlags); // a lock needs no write access
        if (fd_ < 0 && errno == ENOENT) {
            // A folder nobody may create files in: no other run can write there either, and
            // this run's first write reports the folder.
            error_ = createError;
            state_ = State::Unlocked;
            return;
        }
    }
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // Asks the open descriptor, not the path, so the file checked is the one that gets locked.
    struct stat s {};
    if (::fstat(fd_, &s) != 0 || !S_ISREG(s.st_mode)) {
        error_ = EINVAL;
        ::close(fd_);
        fd_ = -1;
        return;
    }
    int rc = 0;
    do
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        state_ = State::Held;
        return;
    }
    error_ = errno;
    // EWOULDBLOCK means the lock is held through another open of the file; ENOLCK and EOPNOTSUPP
    // let the run go on unlocked; any other error refuses it.
    state_ = error_ == EWOULDBLOCK ? State::Busy : cannotLockHere(error_) ? State::Unlocked : State::Refused;
    ::close(fd_);
    fd_ = -1;
}

InstallationLock::~InstallationLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string InstallationLock::explanation() const {
    switch (state_) {
    case State::Held:
    case State::Busy:
        return {};
    case State::Unlocked:
        return "the installation cannot be locked (" + std::string(std::strerror(error_)) + ": " + file_.string() +
               "); make sure no other update of it runs at the same time";
    case State::Refused:
        break;
    }
    // ELOOP comes from O_NOFOLLOW on a link, EISDIR from opening a folder for writing, EINVAL from
    // the constructor's own check.
    if (error_ == ELOOP || error_ == EISDIR || error_ == EINVAL || error_ == ENXIO)
        return "the installation's lock " + file_.string() +
               " is not a plain file (a link, a folder or a pipe); remove it and try again";
    return "the installation's lock " + file_.string() + " cannot be opened: " + std::strerror(error_);
}

} // namespace vantorel::platform
