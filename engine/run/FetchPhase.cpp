// The fetch phase: what the check and the patches left is fetched (DownloadFiles), large
// files first. The phase reports its own failures as a request ends (a file that could not
// be written is told while the batch goes on), so it hands the run only how it ended.
#include "engine/run/DownloaderThread.h"

namespace vantorel::engine {

Result<Done> TDownloaderThread::fetchPhase() {
    if (Terminated())
        return RunEnd::Stopped;
    orderForFetching(files, kSingleFileThreshold);
    largeFile_.dropUnwanted(files, kSingleFileThreshold);

    const PhaseEnd phase = DownloadFiles();
    if (Terminated())
        return RunEnd::Stopped;
    switch (phase) {
    case PhaseEnd::Completed:
        break;
    case PhaseEnd::Failed:
        // The window stays: the player reads what happened and may try again.
        outcome_ = RunOutcome::DownloadFailed;
        return RunEnd::Reported;
    case PhaseEnd::FailedRunGoesOn:
        outcome_ = RunOutcome::Failed;
        return RunEnd::Reported;
    }
    return Done{};
}

} // namespace vantorel::engine
