#pragma once
// One of the threads that decide, entry by entry, whether a local file is current. They
// share an index into the list, guarded by a mutex, and stop at the sentinel.
#include "engine/DigestCache.h"
#include "engine/File.h"
#include "engine/UpdateFrontEnd.h"
#include "platform/Thread.h"

#include <atomic>
#include <memory>

namespace vantorel::engine {

class TCheckerThread final : public platform::TThread {
public:
    // Starts at once.
    // A checker takes no further entry once `owner` (the run, when given) is asked to stop.
    // Digests go through `digests` when given, which may spare the reading with `trustDigests`.
    TCheckerThread(bool deep, FileList& files, int& nextIndex, platform::TMutex& mutex, UpdateFrontEnd& progressBar,
                   const platform::TThread* owner = nullptr, DigestCache* digests = nullptr, bool trustDigests = false);
    ~TCheckerThread() override;

protected:
    void Execute() override;

private:
    bool deep;
    FileList& files;
    int& nextIndex;
    platform::TMutex& mutex;
    UpdateFrontEnd& progressBar;
    const platform::TThread* owner;
    DigestCache* digests;
    bool trustDigests;
    // Read by queued bar updates when they run, so a late one shows the latest position;
    // shared so that an update still queued when this thread is gone stays valid.
    std::shared_ptr<std::atomic<std::int64_t>> position;
    // Set while an update of this checker waits in the queue.
    std::shared_ptr<std::atomic<bool>> queued;
};

} // namespace vantorel::engine
