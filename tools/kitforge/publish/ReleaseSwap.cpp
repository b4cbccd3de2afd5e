/*
 * Replaces a set of live files with staged ones and rolls back when a step fails. Moves are
 * collected first; the commit then checks them all, and for each one gives the live file a second
 * name before renaming the staged file over it. Those second names are what the rollback restores
 * from, so they are deleted only after the last rename has succeeded. The order in which moves
 * were added is the order in which they become visible.
 */
#include "tools/kitforge/publish/ReleaseSwap.h"

#include "platform/Exception.h"
#include "tools/kitforge/common/SideName.h"

#include <utility>

namespace vantorel::kitforge {

namespace fs = std::filesystem;

namespace {

// A second name for `live`: a hard link where the file system allows one, else a copy.
void keep(const fs::path& live, const fs::path& kept, std::error_code& ec) {
    // The link fails if the second name already exists, which is why check() clears leftovers
    // first. A link copies no data, and the later rename replaces only the live name, so the old
    // content stays reachable through this one.
    fs::create_hard_link(live, kept, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(live, kept, fs::copy_options::overwrite_existing, ec);
    }
}

} // namespace

ReleaseSwap::ReleaseSwap(Rename rename) : rename_(std::move(rename)) {
    // Calling an empty std::function would throw, so the default is filled in here once.
    if (!rename_)
        rename_ = [](const fs::path& from, const fs::path& to, std::error_code& ec) { fs::rename(from, to, ec); };
}

void ReleaseSwap::add(fs::path staged, fs::path live) { moves_.push_back({std::move(staged), std::move(live), false}); }

fs::path ReleaseSwap::keptNameOf(const fs::path& live) { return sideNameOf(live, "old"); }

// What can be known to fail is refused before anything moves.
void ReleaseSwap::check() {
    std::error_code ec;
    for (const auto& move : moves_) {
        // The status is taken without following links, so a staged symbolic link is refused as
        // well as a missing file.
        if (!fs::is_regular_file(fs::symlink_status(move.staged, ec)))
            throw platform::Exception("cannot publish: " + move.staged.string() + " is missing");
        const auto live = fs::symlink_status(move.live, ec);
        // A symbolic link may be replaced, since a rename puts the new file in place of the link
        // itself and leaves its target alone.
        if (fs::exists(live) && !fs::is_regular_file(live) && !fs::is_symlink(live))
            throw platform::Exception("cannot publish: " + move.live.string() + " is in the way (not a file)");
        const auto keptName = keptNameOf(move.live);
        const auto kept = fs::symlink_status(keptName, ec);
        if (fs::exists(kept) && !fs::is_regular_file(kept) && !fs::is_symlink(kept))
            throw platform::Exception("cannot publish: " + keptName.string() + " is in the way (not a file)");
        // Left by a publish that was killed after its moves; the release no longer needs it.
        fs::remove(keptName, ec);
        if (ec)
            throw platform::Exception("cannot publish: cannot remove " + keptName.string() + ": " + ec.message());
    }
}

void ReleaseSwap::commit() {
    check();
    // Counts completed moves and so marks where a rollback starts: if the third of three moves
    // fails, it is 2 and undo() handles moves 1 and 0.
    std::size_t done = 0;
    try {
        for (; done < moves_.size(); ++done) {
            auto& move = moves_[done];
            std::error_code ec;
            move.replaces = fs::exists(fs::symlink_status(move.live, ec));
            if (move.replaces) {
                keep(move.live, keptNameOf(move.live), ec);
                if (ec) {
                    move.replaces = false;
                    throw platform::Exception("cannot keep " + move.live.string() +
                                              " while publishing: " + ec.message());
                }
            }
            rename_(move.staged, move.live, ec);
            if (ec) {
                const auto why = ec.message(); // before anything else can overwrite it
                // The failed move is not among those undo() visits, so its second name is dropped
                // here. The live file was not replaced and needs no restoring.
                std::error_code ignored;
                if (move.replaces)
                    fs::remove(keptNameOf(move.live), ignored);
                move.replaces = false;
                throw platform::Exception("cannot rename " + move.staged.string() + ": " + why);
            }
        }
    } catch (const platform::Exception& e) {
        std::string reason = e.what();
        undo(done, reason);
        throw platform::Exception(reason);
    }
    // From here on the new release stands, so a second name that cannot be deleted is no failure;
    // check() tries again when the same live file is next replaced.
    for (const auto& move : moves_) {
        std::error_code ignored;
        if (move.replaces)
            fs::remove(keptNameOf(move.live), ignored);
    }
}

// Moves [0, done) were made: put them back, last first.
void ReleaseSwap::undo(std::size_t done, std::string& reason) {
    bool restored = true;
    while (done > 0) {
        const auto& move = moves_[--done];
        std::error_code ec;
        // Renaming the second name back also uses it up, so nothing is left to clean. A file that
        // had no predecessor is simply deleted.
        if (move.replaces)
            rename_(keptNameOf(move.live), move.live, ec);
        else
            fs::remove(move.live, ec);
        // A failure is noted and the loop goes on, so that one stuck file does not keep the others
        // from being restored.
        if (ec) {
            restored = false;
            reason += "; could not put back " + move.live.string() + ": " + ec.message();
        }
    }
    reason += restored ? "; the release is as it was" : "; the release is now incomplete";
}

} // namespace vantorel::kitforge
