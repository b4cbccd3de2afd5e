#pragma once
// One of the threads that decide, entry by entry, whether a local file is current. They
// share an index into the list, guarded by a mutex, and stop at the sentinel.
#include "engine/DigestCache.h"
#include "engine/File.h"
#include "engine/UpdateFrontEnd.h"
#include "platform/Thread.h"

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
};

} // namespace vantorel::engine
