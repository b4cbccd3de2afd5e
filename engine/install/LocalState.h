#pragma once
// What the engine keeps and does on the local disk outside a transfer: data.dat, the
// folder helpers, the digest of a local file. Manifest paths use "\\" between folders;
// they become native paths here, at the file-system boundary.
#include "engine/manifest/File.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace vantorel::engine {

// A manifest or settings path ("\\" or "/" between folders) as a native path.
std::filesystem::path localPath(const std::u16string& path);

// The folder part of a path: everything up to and including its last separator.
std::u16string folderPart(const std::u16string& path);

// launcher folder / folder part of gamePath / "data.dat".
std::filesystem::path dataDatPath(const std::filesystem::path& launcherPath, const std::u16string& gamePath);

// Whether a stamp can be a time a release was published: a finite number of seconds since
// 1970, not negative, before the year 3000. Any other stamp counts as none, so that no
// content of data.dat can make every list look older than the installation.
inline bool plausibleStamp(double stamp) {
    constexpr double kYear3000 = 32503680000.0; // 3000-01-01T00:00:00Z in seconds since 1970
    return std::isfinite(stamp) && stamp >= 0 && stamp < kYear3000;
}

// Up to 8 bytes of data.dat over a zero stamp; zero when the file does not exist or holds
// no plausible stamp.
double readDataDat(const std::filesystem::path& path);

// Whether the list entry at `entryPath` (relative to `installation`) would land on the
// launcher's stamp file `stamp`: such an entry is never installed.
bool landsOnStamp(const std::filesystem::path& installation, const std::u16string& entryPath,
                  const std::filesystem::path& stamp);
// Creates or replaces data.dat with the 8 bytes of `timestamp`. Throws
// platform::EFCreateError when it cannot be written.
void writeDataDat(const std::filesystem::path& path, double timestamp);
// The same; returns 0, or the system error number when it could not be written.
int saveDataDat(const std::filesystem::path& path, double timestamp);

// A file that could not be opened for reading, and the system's error number.
struct ReadRefusal {
    int error = 0;
    std::filesystem::path file;
};
// MD5 of a file's content into `digest`; why not when the file cannot be opened.
std::optional<ReadRefusal> FileDigest(const std::filesystem::path& path, Digest& digest);
// MD5 of what is left to read of an open file; false when a digest step fails.
bool DescriptorDigest(int fd, Digest& digest);

// A folder that could not be created, and the system's error number.
struct FolderRefusal {
    int error = 0;
    std::filesystem::path folder;
};
// Creates every folder the entries' paths need, parents first. Stops at the first that
// cannot be created (a file is in its place, the folder above is read-only) and says which.
std::optional<FolderRefusal> MakeDirectories(const FileList& files);

// Deletes the folder and everything in it; false when there is no such folder or it could
// not be deleted completely.
bool DeleteFolder(const std::filesystem::path& folder);

} // namespace vantorel::engine
