/*
 * Searches an installation for staged files with a stack of pending folders instead of recursive
 * calls. A folder enters through a check that it exists and is new, and visiting it may push
 * further folders, until the stack is empty. Errors never stop the search: an entry whose type
 * can't be read is skipped, and a folder that can't be listed yields nothing more.
 */
#include "engine/Leftovers.h"

#include "engine/StagedFile.h"

#include <set>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace vantorel::engine {

namespace fs = std::filesystem;

namespace {

// A folder reached twice (through links, or a link loop) is walked once.
class Walk {
public:
    // Holds a reference, so the callback must outlive the walk.
    explicit Walk(const KeepLeftover& keep) : keep_(keep) {}

    void add(const fs::path& folder, bool recursive) {
        struct stat s {};
        if (::stat(folder.c_str(), &s) != 0 || !S_ISDIR(s.st_mode))
            return;
        // Two sets, because a folder first listed only for a linked file must still be walked in
        // full when it is reached as a folder.
        auto& seen = recursive ? walked_ : listed_;
        // Device and inode identify a folder whatever path led to it, which is what ends link
        // loops.
        if (!seen.insert({s.st_dev, s.st_ino}).second)
            return;
        pending_.emplace_back(folder, recursive);
    }

    std::size_t run() {
        while (!pending_.empty()) {
            auto [folder, recursive] = std::move(pending_.back());
            pending_.pop_back();
            visit(folder, recursive);
        }
        return removed_;
    }

private:
    void visit(const fs::path& folder, bool recursive) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& path = it->path();
            std::error_code typeError;
            // The entry's own type, links not followed: a link with a staged name is never removed
            // itself.
            const fs::file_status own = it->symlink_status(typeError);
            if (typeError)
                continue;
            if (fs::is_regular_file(own) && isStagedName(path.filename().string())) {
                if (!(keep_ && keep_(path)) && fs::remove(path, typeError))
                    ++removed_;
                continue;
            }
            if (fs::is_directory(own)) {
                if (recursive)
                    add(path, true);
                continue;
            }
            if (fs::is_symlink(own) && recursive) {
                const fs::file_status target = fs::status(path, typeError);
                if (typeError)
                    continue;
                // A link to a file adds only the folder that holds the real file, without its
                // subfolders.
                if (fs::is_directory(target))
                    add(path, true);
                else
                    add(fs::canonical(path, typeError).parent_path(), false);
            }
        }
    }

    const KeepLeftover& keep_;
    std::set<std::pair<dev_t, ino_t>> walked_, listed_;
    std::vector<std::pair<fs::path, bool>> pending_;
    std::size_t removed_ = 0;
};

} // namespace

std::size_t removeLeftovers(const fs::path& installation, const KeepLeftover& keep) {
    Walk walk(keep);
    walk.add(installation, true);
    return walk.run();
}

} // namespace vantorel::engine
