#include "engine/install/StagedFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vantorel::engine {

namespace fs = std::filesystem;

namespace {

// Where a chain of symbolic links at `path` ends (the path itself when it is no link).
fs::path followLinks(fs::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec)))
            break;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec)
            break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

} // namespace

bool isStagedName(std::string_view fileName) {
    if (!fileName.starts_with(kStagedPrefix) || fileName.size() < kStagedPrefix.size() + kStagedUniqueLength)
        return false;
    for (std::size_t i = kStagedPrefix.size(); i < kStagedPrefix.size() + kStagedUniqueLength; ++i) {
        const char ch = fileName[i];
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')))
            return false;
    }
    const std::string_view rest = fileName.substr(kStagedPrefix.size() + kStagedUniqueLength);
    return rest.empty() || (rest.size() > 1 && rest.front() == kStagedSeparator);
}

StagedFile::~StagedFile() { discard(); }

bool StagedFile::open(const fs::path& target) {
    discard();
    target_ = followLinks(target);
    const std::string name = target_.filename().string();
    // Hidden, unique, plainly ours, and short enough for any file name limit.
    const std::string suffix = name.size() > 200 ? std::string() : kStagedSeparator + name;
    const std::string pattern = std::string(kStagedPrefix) + "XXXXXX" + suffix;
    std::string temporary = (target_.parent_path() / pattern).string();
    // Created anew (O_EXCL): never a file or link that is already there.
    const int fd = ::mkostemps(temporary.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    if (fd < 0)
        return false;
    // The mode of the file it replaces (a game binary stays executable), but always readable
    // by its owner: a file the check could not read would otherwise be fetched on every run.
    struct stat previous {};
    const mode_t mode = ::stat(target_.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)
                            ? ((previous.st_mode & 07777) | S_IRUSR)
                            : 0644;
    ::fchmod(fd, mode);
    fd_ = fd;
    temporary_ = temporary;
    return true;
}

bool StagedFile::adopt(const fs::path& target, const fs::path& temporary) {
    discard();
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat s {};
    // A part that is also another file (a hard link) would have that file cut and rewritten.
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode) || s.st_nlink != 1) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    fd_ = fd;
    target_ = followLinks(target);
    temporary_ = temporary;
    return true;
}

void StagedFile::keep() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    temporary_.clear();
}

fs::path StagedFile::finalTarget(const fs::path& target) { return followLinks(target); }

long long StagedFile::availableBytes() const {
    struct statvfs s {};
    if (fd_ < 0 || ::fstatvfs(fd_, &s) != 0)
        return -1;
    return static_cast<long long>(s.f_bavail) * static_cast<long long>(s.f_frsize);
}

bool StagedFile::commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (closed && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
        temporary_.clear();
        return true;
    }
    const int err = errno;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    errno = err;
    return false;
}

void StagedFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

} // namespace vantorel::engine
