#pragma once
// A file written under a temporary name beside its target and renamed into place only
// when it is complete and correct. Until then the previous file, if any, stays as it was;
// a discarded file leaves nothing behind.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace vantorel::engine {

// Every staged file is named ".vantorel~part~XXXXXX~NAME": the fixed marker
// ".vantorel~part~", six letters or digits that make it unique, "~" and the target's name
// (left out, with its "~", when longer than 200 bytes). Nothing else the launcher writes is
// named so, no player picks such a name, and a release may not carry one.
inline constexpr std::string_view kStagedPrefix = ".vantorel~part~";
inline constexpr std::size_t kStagedUniqueLength = 6;
inline constexpr char kStagedSeparator = '~';
// Whether a file name has that form.
bool isStagedName(std::string_view fileName);

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temporary file in the target's folder, named as above. A symbolic link at `target` is
    // followed: the file is staged beside, and later replaces, the file it points to, so
    // folders moved to another disk behind a link are updated where they are. Returns
    // false with errno set.
    bool open(const std::filesystem::path& target);
    // Takes up the existing temporary file `temporary` of `target` (kept by an earlier run),
    // for reading and writing; never through a link, and never a file with another name
    // elsewhere (a hard link). Returns false with errno set.
    bool adopt(const std::filesystem::path& target, const std::filesystem::path& temporary);
    // Closes the file and leaves it where it is, for a later run to take up.
    void keep();
    const std::filesystem::path& temporaryPath() const { return temporary_; }
    // Where open() stages `target`'s file: the final target, past any symbolic links.
    static std::filesystem::path finalTarget(const std::filesystem::path& target);
    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // The file system's free space for unprivileged writers, in bytes; -1 when unknown.
    long long availableBytes() const;

    // Closes the file and renames it over the target. Returns false with errno set; the
    // temporary file is then gone and the target untouched.
    bool commit();
    // Closes and deletes the temporary file.
    void discard();

private:
    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
};

} // namespace vantorel::engine
