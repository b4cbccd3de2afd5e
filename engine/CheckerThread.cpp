/*
 * Takes entries one at a time from a shared list and sets size to -1 where the local file will do,
 * leaving the rest to be downloaded. The lock covers only the taking. File work runs in parallel
 * without it, because each index goes to a single checker.
 */
#include "engine/CheckerThread.h"

#include "engine/LocalState.h"

namespace vantorel::engine {

TCheckerThread::TCheckerThread(bool aDeep, FileList& aFiles, int& aNextIndex, platform::TMutex& aMutex,
                               UpdateFrontEnd& aProgressBar, const platform::TThread* aOwner, DigestCache* aDigests,
                               bool aTrustDigests)
    : TThread(false), deep(aDeep), files(aFiles), nextIndex(aNextIndex), mutex(aMutex), progressBar(aProgressBar),
      owner(aOwner), digests(aDigests), trustDigests(aTrustDigests) {
    // Started last, once the members that Execute reads are set.
    Start();
}

// Waits here, while the members the running thread reads still exist.
TCheckerThread::~TCheckerThread() { WaitFor(); }

void TCheckerThread::Execute() {
    while (true) {
        if (owner != nullptr && owner->Terminated())
            return;
        mutex.Acquire();
        const int i = nextIndex;
        File& entry = files[static_cast<std::size_t>(i)];
        const bool sentinel = entry.size == -1;
        // The index stays on the sentinel, so the other checkers find it too and stop.
        if (!sentinel)
            nextIndex = i + 1;
        // Published under the lock, so the positions reach the front end in the order taken.
        progressBar.SetCheckerPosition(i);
        mutex.Release();
        if (sentinel)
            return;

        const auto local = localPath(entry.path);
        std::error_code ec;
        const auto status = std::filesystem::status(local, ec);
        if (!std::filesystem::exists(status) || std::filesystem::is_directory(status))
            continue; // missing: download
        // Existence is enough for a once entry and, unless the check is deep, for a non-critical
        // one; other critical entries are hashed even then.
        if (entry.once || (!deep && !entry.critical)) {
            entry.size = -1;
            continue;
        }
        progressBar.SetCheckerPosition(i);
        Digest digest{};
        // Without a digest the entry keeps its size and so stays in the list for download.
        if (!cachedFileDigest(digests, trustDigests, local, digest))
            continue;
        if (digest == entry.hash)
            entry.size = -1;
        else
            entry.localDigest = digest;
    }
}

} // namespace vantorel::engine
