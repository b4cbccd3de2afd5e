/*
 * Deletes staged files that earlier runs left in an installation, and works out which folders can
 * hold them. stagingFolders turns a file list into the folders beside the entries' final targets;
 * removeLeftovers resolves the folders it is given to real paths and scans them one level deep.
 */
#include "engine/install/Leftovers.h"

#include "engine/install/LocalState.h"
#include "engine/install/StagedFile.h"

#include <set>
#include <sys/stat.h>
#include <utility>

namespace vantorel::engine {

namespace fs = std::filesystem;

namespace {

// Compares path text only, so both arguments must already be canonical. With root /g, /g/a gives
// "a" and passes, /h gives "../h" and fails.
bool inside(const fs::path& real, const fs::path& root) {
    const fs::path relative = real.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

std::size_t removeLeftovers(const fs::path& installation, const std::vector<fs::path>& folders,
                            const KeepLeftover& keep) {
    std::error_code ec;
    const fs::path root = fs::canonical(installation, ec);
    if (ec)
        return 0;
    std::set<std::pair<dev_t, ino_t>> visited;
    std::size_t removed = 0;
    for (const fs::path& folder : folders) {
        const fs::path real = fs::canonical(root / folder, ec);
        struct stat s {};
        // Device and inode identify a folder whatever path led to it, so one listed twice is
        // scanned once.
        if (ec || !inside(real, root) || ::stat(real.c_str(), &s) != 0 || !S_ISDIR(s.st_mode) ||
            !visited.insert({s.st_dev, s.st_ino}).second)
            continue;
        for (fs::directory_iterator it(real, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& path = it->path();
            std::error_code typeError;
            if (!isStagedName(path.filename().string()) || !fs::is_regular_file(it->symlink_status(typeError)) ||
                typeError)
                continue;
            if (!(keep && keep(path)) && fs::remove(path, typeError))
                ++removed;
        }
    }
    return removed;
}

std::vector<fs::path> stagingFolders(const fs::path& installation, const FileList& files) {
    std::set<fs::path> folders;
    for (const File& f : files)
        if (!f.path.empty())
            folders.insert(StagedFile::finalTarget(installation / localPath(f.path)).parent_path().lexically_normal());
    return {folders.begin(), folders.end()};
}

} // namespace vantorel::engine
