#include "engine/CheckerThread.h"

#include "engine/LocalState.h"
#include "platform/ParallelFor.h"
#include "platform/Thread.h"

#include <atomic>
#include <memory>

namespace vantorel::engine {

namespace {

// The checker bar's position. Read by a queued update when it runs, so a late one shows the
// latest position; shared, so that an update still queued when the check is over stays valid.
struct BarPosition {
    std::atomic<std::int64_t> position{0};
    std::atomic<bool> queued{false}; // an update waits in the queue

    void advanceTo(std::int64_t index) {
        std::int64_t seen = position.load();
        while (seen < index && !position.compare_exchange_weak(seen, index)) {
        }
    }
};

// One queued update at a time: it shows the latest position when it runs, so the positions
// taken meanwhile need no update of their own.
void queueUpdate(const std::shared_ptr<BarPosition>& bar, UpdateFrontEnd& progressBar) {
    if (!bar->queued.exchange(true))
        platform::TThread::Queue([frontEnd = &progressBar, bar] {
            bar->queued.store(false);
            frontEnd->SetCheckerPosition(bar->position.load());
        });
}

void checkEntry(File& entry, const CheckRules& rules, const BarPosition& bar, UpdateFrontEnd& progressBar) {
    const auto local = localPath(entry.path);
    std::error_code ec;
    const auto status = std::filesystem::status(local, ec);
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return; // missing: download
    if (entry.once || (!rules.deep && !entry.critical)) {
        entry.size = File::kNoDownload;
        return;
    }
    const std::int64_t shown = bar.position.load();
    platform::TThread::Synchronize([&] { progressBar.SetCheckerPosition(shown); });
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
    const auto bar = std::make_shared<BarPosition>();
    const bool whole = platform::parallelFor(
        files.size(), threads,
        [&](std::size_t i) {
            bar->advanceTo(static_cast<std::int64_t>(i));
            queueUpdate(bar, progressBar);
            checkEntry(files[i], rules, *bar, progressBar);
        },
        std::move(stop));
    if (whole) {
        bar->advanceTo(static_cast<std::int64_t>(files.size()));
        queueUpdate(bar, progressBar);
    }
    return whole;
}

} // namespace vantorel::engine
