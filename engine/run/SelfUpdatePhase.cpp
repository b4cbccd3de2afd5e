// The self-update phase: a list that names another launcher than the running one has it
// fetched and put in place by the update script before anything else is done.
#include "engine/run/DownloaderThread.h"

namespace vantorel::engine {

Result<Done> TDownloaderThread::selfUpdatePhase(const ManifestHead& head) {
    if (!head.self || !settings_.selfUpdate)
        return Done{};
    Result<Done> updated = SelfUpdate(*head.self);
    // A launcher whose fetch was cut short because the window is closing has not failed.
    if (updated.failure() && Terminated())
        return RunEnd::Stopped;
    return updated;
}

} // namespace vantorel::engine
