#include "engine/run/CheckerThread.h"

#include "engine/install/LocalState.h"
#include "platform/ParallelFor.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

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

// The files that could not be read, gathered from the checking threads.
class Unreadable {
public:
    void add(std::size_t index, ReadRefusal refusal) {
        const std::lock_guard lock(mutex_);
        found_.emplace_back(index, std::move(refusal));
    }
    // In the list's order.
    std::vector<ReadRefusal> inOrder() {
        std::sort(found_.begin(), found_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<ReadRefusal> refusals;
        for (auto& [index, refusal] : found_)
            refusals.push_back(std::move(refusal));
        return refusals;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::size_t, ReadRefusal>> found_;
};

// Decides one entry; why not when its file could not be read (the entry stays to be fetched).
std::optional<ReadRefusal> checkEntry(File& entry, const CheckRules& rules) {
    const auto local = localPath(entry.path);
    std::error_code ec;
    const auto status = std::filesystem::status(local, ec);
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return std::nullopt; // missing: download
    if (entry.once || (!rules.deep && !entry.critical)) {
        entry.size = File::kNoDownload;
        return std::nullopt;
    }
    Digest digest{};
    if (auto refused = cachedFileDigest(rules.digests, rules.trustDigests, local, digest))
        return refused;
    if (digest == entry.hash)
        entry.size = File::kNoDownload;
    else
        entry.localDigest = digest;
    return std::nullopt;
}

} // namespace

CheckResult checkEntries(FileList& files, const CheckRules& rules, UpdateFrontEnd& progressBar, unsigned threads,
                         std::stop_token stop) {
    BarPosition bar(progressBar);
    Unreadable unreadable;
    CheckResult result;
    result.whole = platform::parallelFor(
        files.size(), threads,
        [&](std::size_t i) {
            bar.advanceTo(static_cast<std::int64_t>(i));
            if (auto refused = checkEntry(files[i], rules))
                unreadable.add(i, std::move(*refused));
        },
        std::move(stop));
    if (result.whole)
        bar.advanceTo(static_cast<std::int64_t>(files.size()));
    result.unreadable = unreadable.inOrder();
    return result;
}

} // namespace vantorel::engine
