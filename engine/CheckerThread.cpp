#include "engine/CheckerThread.h"

#include "engine/LocalState.h"

namespace vantorel::engine {

TCheckerThread::TCheckerThread(bool aDeep, FileList& aFiles, int& aNextIndex, platform::TMutex& aMutex,
                               UpdateFrontEnd& aProgressBar, const platform::TThread* aOwner, DigestCache* aDigests,
                               bool aTrustDigests)
    : TThread(false), deep(aDeep), files(aFiles), nextIndex(aNextIndex), mutex(aMutex), progressBar(aProgressBar),
      owner(aOwner), digests(aDigests), trustDigests(aTrustDigests),
      position(std::make_shared<std::atomic<std::int64_t>>(0)), queued(std::make_shared<std::atomic<bool>>(false)) {
    Start();
}

TCheckerThread::~TCheckerThread() { WaitFor(); }

void TCheckerThread::Execute() {
    while (true) {
        if (owner != nullptr && owner->Terminated())
            return;
        mutex.Acquire();
        const int i = nextIndex;
        *position = i;
        File& entry = files[static_cast<std::size_t>(i)];
        const bool sentinel = entry.isSentinel();
        if (!sentinel)
            nextIndex = i + 1;
        // One queued update at a time: it shows the latest position when it runs, so the
        // positions taken meanwhile need no update of their own.
        if (!queued->exchange(true))
            TThread::Queue([bar = &progressBar, pos = position, flag = queued] {
                flag->store(false);
                bar->SetCheckerPosition(pos->load());
            });
        mutex.Release();
        if (sentinel)
            return;

        const auto local = localPath(entry.path);
        std::error_code ec;
        const auto status = std::filesystem::status(local, ec);
        if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
            continue; // missing: download
        if (entry.once || (!deep && !entry.critical)) {
            entry.size = File::kNoDownload;
            continue;
        }
        const std::int64_t shown = position->load();
        TThread::Synchronize([&] { progressBar.SetCheckerPosition(shown); });
        Digest digest{};
        if (!cachedFileDigest(digests, trustDigests, local, digest))
            continue;
        if (digest == entry.hash)
            entry.size = File::kNoDownload;
        else
            entry.localDigest = digest;
    }
}

} // namespace vantorel::engine
