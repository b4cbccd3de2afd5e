/*
 * Handles the engine's state on the local disk: the eight-byte stamp in data.dat, MD5 digests of
 * files, and creating or deleting folders. Manifest paths go through localPath, which turns
 * backslashes into slashes and converts to UTF-8, before they reach a system call. The stamp is
 * stored as the raw bytes of a double; reading falls back to zero, while the two writers share
 * storeDataDat and differ in how they report a failure.
 */
#include "engine/install/LocalState.h"

#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include "engine/transfer/Md5.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantorel::engine {

std::filesystem::path localPath(const std::u16string& path) {
    std::u16string p = path;
    for (auto& ch : p)
        if (ch == u'\\')
            ch = u'/';
    return std::filesystem::path(platform::utf16ToUtf8(p));
}

std::u16string folderPart(const std::u16string& path) {
    // "bin\game.exe" gives "bin\"; a bare name gives an empty string, and dataDatPath then points
    // straight into the launcher's folder.
    const auto pos = path.find_last_of(u"\\/");
    return pos == std::u16string::npos ? std::u16string{} : path.substr(0, pos + 1);
}

std::filesystem::path dataDatPath(const std::filesystem::path& launcherPath, const std::u16string& gamePath) {
    return launcherPath.parent_path() / localPath(folderPart(gamePath) + u"data.dat");
}

double readDataDat(const std::filesystem::path& path) {
    unsigned char bytes[8] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::size_t got = 0;
        // read may return fewer bytes than asked, so it is repeated until eight are in or nothing
        // more comes. Bytes that were not read keep their zero.
        while (got < sizeof bytes) {
            const auto n = ::read(fd, bytes + got, sizeof bytes - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    double stamp = 0;
    std::memcpy(&stamp, bytes, sizeof stamp);
    return plausibleStamp(stamp) ? stamp : 0.0;
}

bool landsOnStamp(const std::filesystem::path& installation, const std::u16string& entryPath,
                  const std::filesystem::path& stamp) {
    const std::filesystem::path entry = (installation / localPath(entryPath)).lexically_normal();
    if (entry == stamp.lexically_normal())
        return true;
    // Entries with another file name are ruled out here without asking the disk.
    if (entry.filename() != stamp.filename())
        return false;
    // The same file reached another way (a link to a folder on the way).
    std::error_code ec;
    return std::filesystem::equivalent(entry, stamp, ec) && !ec;
}

namespace {

// 0, or how opening (-errno) or writing (errno) failed.
int storeDataDat(const std::filesystem::path& path, double timestamp) {
    unsigned char bytes[8];
    std::memcpy(bytes, &timestamp, sizeof bytes);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return -errno;
    const bool ok = ::write(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    int err = ok ? 0 : (errno != 0 ? errno : ENOSPC);
    // close can report a write failure that write itself did not; an earlier error is kept, being
    // the first cause.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

} // namespace

void writeDataDat(const std::filesystem::path& path, double timestamp) {
    // The sign picks the message: negative means the file could not be opened, positive that
    // writing failed.
    const int result = storeDataDat(path, timestamp);
    if (result < 0)
        throw platform::EFCreateError("Cannot create file \"" + path.string() + "\". " + std::strerror(-result));
    if (result > 0)
        throw platform::EFCreateError("Cannot write file \"" + path.string() + "\". " + std::strerror(result));
}

int saveDataDat(const std::filesystem::path& path, double timestamp) {
    const int result = storeDataDat(path, timestamp);
    return result < 0 ? -result : result;
}

std::optional<ReadRefusal> FileDigest(const std::filesystem::path& path, Digest& digest) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ReadRefusal{errno, path};
    DescriptorDigest(fd, digest);
    ::close(fd);
    return std::nullopt;
}

bool DescriptorDigest(int fd, Digest& digest) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Reading moves the descriptor's offset, so a caller that goes on using fd must seek first.
    Md5 md5;
    std::vector<unsigned char> buffer(65536);
    while (true) {
        const auto n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break; // a read error ends the reading like the end of the file
        md5.update(buffer.data(), static_cast<std::size_t>(n));
    }
    digest = md5.finish();
    return true;
}

std::optional<FolderRefusal> MakeDirectories(const FileList& files) {
    std::set<std::u16string> folders;
    for (const auto& f : files) {
        const std::u16string folder = folderPart(f.path);
        // Cuts the folder part at each separator: "a\b\c.txt" has the folder part "a\b\" and adds
        // "a" and "a\b".
        for (std::size_t i = 0; i < folder.size(); ++i)
            if (folder[i] == u'\\' || folder[i] == u'/')
                folders.insert(folder.substr(0, i));
    }
    // A prefix sorts before any longer string that starts with it, so the set yields parents
    // before their children.
    for (const auto& folder : folders) {
        const auto native = localPath(folder);
        std::error_code ec;
        if (std::filesystem::is_directory(native, ec))
            continue;
        // A path that starts with a separator yields an empty folder. It sorts first, so it is
        // refused before any folder is made.
        if (folder.empty() || ::mkdir(native.c_str(), 0755) != 0)
            return FolderRefusal{.error = folder.empty() ? ENOENT : errno, .folder = native};
    }
    return std::nullopt;
}

bool DeleteFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return false;
    // Stops at the first error; what was deleted by then stays deleted.
    std::filesystem::remove_all(folder, ec);
    return !ec;
}

} // namespace vantorel::engine
