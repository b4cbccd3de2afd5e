#include "engine/run/CheckerThread.h"

#include "engine/install/LocalState.h"
#include "platform/ParallelFor.h"

#include <mutex>

namespace vantorel::engine {

namespace {

// The checker bar's position: the furthest entry taken, published as it moves, under one
// lock so that the front end sees it only go forward.
class BarPosition {
public:
    explicit BarPosition(UpdateFrontEnd& frontEnd) : frontEnd_(frontEnd) {}

    void advanceTo(std::int64_t index) {
        const std::lock_guard lock(mutex_);
        if (index <= position_)
            return;
        position_ = index;
        frontEnd_.SetCheckerPosition(index);
    }

private:
    UpdateFrontEnd& frontEnd_;
    std::mutex mutex_;
    std::int64_t position_ = -1;
};

void checkEntry(File& entry, const CheckRules& rules) {
    const auto local = localPath(entry.path);
    std::error_code ec;
    const auto status = std::filesystem::status(local, ec);
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return; // missing: download
    if (entry.once || (!rules.deep && !entry.critical)) {
        entry.size = File::kNoDownload;
        return;
    }
    Digest digest{};
    if (!cachedFileDigest(rules.digests, rules.trustDigests, local, digest))
        return;
    if (digest == entry.hash)
        entry.size = File::kNoDownload;
    else
        entry.localDigest = digest;
}

} // namespace

bool checkEntries(FileList& files, const CheckRules& rules, UpdateFrontEnd& progressBar, unsigned threads,
                  std::stop_token stop) {
    BarPosition bar(progressBar);
    const bool whole = platform::parallelFor(
        files.size(), threads,
        [&](std::size_t i) {
            bar.advanceTo(static_cast<std::int64_t>(i));
            checkEntry(files[i], rules);
        },
        std::move(stop));
    if (whole)
        bar.advanceTo(static_cast<std::int64_t>(files.size()));
    return whole;
}

} // namespace vantorel::engine
