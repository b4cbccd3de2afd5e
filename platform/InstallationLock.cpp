#include "platform/InstallationLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantorel::platform {

InstallationLock::InstallationLock(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / kInstallationLockName;
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0 && (errno == EACCES || errno == EROFS))
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); // a lock needs no write access
    if (fd_ < 0) {
        error_ = errno;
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
    state_ = error_ == EWOULDBLOCK ? State::Busy : State::Unlocked;
    ::close(fd_);
    fd_ = -1;
}

InstallationLock::~InstallationLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace vantorel::platform
