// The first phase: what a run that did not finish left behind goes before anything is
// written (from the installation's own folder here; from its entries' folders once the list
// is known), and the run's connection is made.
#include "engine/install/Leftovers.h"
#include "engine/run/DownloaderThread.h"

namespace vantorel::engine {

KeepLeftover TDownloaderThread::keepLeftover() {
    return [this](const std::filesystem::path& staged) {
        return largeFile_.keepAtStart(staged) || patchParts_.keep(staged);
    };
}

Result<Done> TDownloaderThread::cleanPhase() {
    files.clear();
    retry_ = RetryPolicy(settings_.retry);
    removeLeftovers(launcherFolder(), {"."}, keepLeftover());
    request_ = makeRequest();
    if (!request_->valid())
        return RunFailure{.fault = Fault::NoTransfer};
    return Done{};
}

} // namespace vantorel::engine
